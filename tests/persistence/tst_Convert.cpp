// The program's conversion command, run as the user runs it.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "support/SmallDisk.h"

#include <csignal>
#include <sys/stat.h>

// Runs the built program as a child process and judges it by exit code, output and the files it
// leaves. Short runs go through one helper that waits for the end. The two headless tests start
// QProcess themselves, since they must act while the program is still running. The input models
// are fixtures, copied or altered, or text built in the test, and they are written to one
// temporary folder that serves the whole run. Tests therefore pick different file names, or remove
// what an earlier row left. NYVORA_BIN must name the program, otherwise the run is skipped.
class tst_Convert : public QObject {
    Q_OBJECT
    struct Run {
        int Code;
        QString Out, Err;
    };
    // Starts the program with args and blocks until it ends, for up to two minutes. It suits only
    // runs that end by themselves; a process still alive at the limit is killed when p is
    // destroyed.
    Run Nyvora(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The user settings the program writes at its first start go to the test's folder.
        env.insert("HOME", Dir.path());
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), args);
        if (!p.waitForFinished(120000)) return {-1, {}, "timeout"};
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2, QString::fromLocal8Bit(p.readAllStandardOutput()),
                QString::fromLocal8Bit(p.readAllStandardError())};
    }
    // A file that cannot be opened reads as empty, so comparing two results proves something only
    // if one of them is known to have contents.
    QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // QFile::copy does not overwrite: when a later data row asks for the same name, the copy made
    // by the first row is used again.
    QString Copy(const QString& name) {
        const QString to = Dir.filePath(name);
        QFile::copy(QStringLiteral(NYVORA_TEST_DATA "/models/") + name, to);
        return to;
    }
    // Shared by the test functions and their data rows, and deleted with the test object.
    QTemporaryDir Dir;

private slots:
    void initTestCase() {
        // A skip inside initTestCase skips the remaining test functions too, so none of them has
        // to check the variable itself.
        if (qEnvironmentVariableIsEmpty("NYVORA_BIN")) QSKIP("NYVORA_BIN names the program; ctest sets it");
    }

    void convertsOlderVersion() {
        const QString in = Copy("v130.mdl");
        const QString out = Dir.filePath("out.mdl");
        const Run r = Nyvora({"--convert", in, out});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QByteArray written = Read(out);
        // Pins the CR LF line ends and the order of the first keys as well as the new version
        // number.
        QVERIFY(written.startsWith("[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Model\r\n"));
        // The 1.3 node settings are now per interface: node 2 (Retries 6) on its two interfaces.
        QVERIFY(written.contains("\t127.0.0.3\t\t0\t0\t0\t2505\t128\t6\t"));
        QVERIFY(written.contains("\t127.0.0.6\t\t0\t0\t0\t2505\t128\t6\t"));
        // Converting the converted file changes nothing.
        const QString again = Dir.filePath("again.mdl");
        // The first output is now the input. The byte comparison that follows would catch a
        // setting converted twice or a value that changes its form on rewriting.
        QCOMPARE(Nyvora({"--convert", out, again}).Code, 0);
        QCOMPARE(Read(again), written);
    }

    void refusesWhatItCannotRead() {
        // Both refusals below aim at this one name, so the single check at the end covers the two
        // runs.
        const QString out = Dir.filePath("never.mdl");
        Run r = Nyvora({"--convert", Dir.filePath("absent.mdl"), out});
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains("Model file not available."), qPrintable(r.Err));
        QByteArray damaged = Read(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"));
        // Changes one field of a node line from 0 to 9, a network the model does not have. If the
        // fixture's line ever changes, replace finds nothing, the conversion succeeds and the exit
        // code check fails.
        damaged.replace("304\t72\t32\t32\t0\tRouter.bmp", "304\t72\t32\t32\t9\tRouter.bmp");
        const QString in = Dir.filePath("damaged.mdl");
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
        // QFile buffers its writes, so the file must be closed before another process reads it.
        f.close();
        r = Nyvora({"--convert", in, out});
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains("Method:  ReadFile - Read Nodes. Error: network number 9 does not exist"), qPrintable(r.Err));
        QVERIFY(!QFile::exists(out));
    }

    void headlessLoadsTheNamedModel() {
        // The model turns the web status service on at a free port: its answer shows the model
        // named on the command line was read and applied.
        QTcpServer probe;
        // Listening without a port number makes the system choose a free one. The probe is closed
        // again before the program starts, because the program has to bind the same port.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QByteArray model = Read(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"));
        model.replace("HttpPortNumber=8081", QByteArray(QByteArray("HttpPortNumber=") + QByteArray::number(port)));
        // Sends the log into the test's folder in place of the name the fixture carries.
        model.replace("LogFile=Fixture.log", QByteArray(QByteArray("LogFile=") + Dir.filePath("headless.log").toUtf8()));
        const QString path = Dir.filePath("headless.mdl");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(model);
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Dir.path());
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        p.setProcessEnvironment(env);
        p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), {"--headless", path});
        QVERIFY(p.waitForStarted());
        // Asked again until the program listens.
        QByteArray page;
        (void)QTest::qWaitFor(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                // A refused connection only means the program is not listening yet; returning
                // false makes qWaitFor try again with a new socket.
                if (!s.waitForConnected(500)) return false;
                // The blank line ends the request. The read loop after it runs until the
                // connection is closed or two seconds pass without data.
                s.write("GET / HTTP/1.0\r\n\r\n");
                while (s.waitForReadyRead(2000)) page += s.readAll();
                // The first answer with contents ends the polling. The outcome of qWaitFor is
                // dropped on purpose: an empty page fails further down, where the program's error
                // output can be shown with it.
                return !page.isEmpty();
            },
            10000);
        // The program is stopped before the page is judged, so its whole error output is there for
        // the messages and a failed check does not leave it running.
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(page.startsWith("HTTP/1.0 200"), qPrintable(QString::fromLatin1(page.left(200)) + err));
        // An answer alone does not show a clean load, so the error output must also be free of
        // error boxes and of reports naming TModelFile.
        QVERIFY2(!err.contains("Error Message"), qPrintable(err));
        QVERIFY2(!err.contains("TModelFile"), qPrintable(err));
    }

    void convertOntoANearlyFullDisk() {
        SmallDisk disk(1 << 20);
        QVERIFY2(disk.Ok(), qPrintable(disk.Why));
        const QString in = Copy("v150.mdl");
        // Only the output is on the small disk; the input stays in the ordinary temporary folder.
        const QString out = disk.Path + "out.mdl";
        QByteArray old;
        // 500 lines of 20 characters, a number of one to three digits and CR LF come to 12390
        // bytes. That is longer than the converted model, so a partly overwritten file would show
        // in the comparison.
        for (int i = 0; i < 500; ++i) old += "previous model line " + QByteArray::number(i) + "\r\n";
        QFile f(out);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(old);
        f.close();
        // Room for less than the converted model (about 5 KB): the first write is short.
        QVERIFY(disk.FillLeaving(2048));
        Run r = Nyvora({"--convert", in, out});
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains("No space left on device; the old file is kept"), qPrintable(r.Err));
        // The old file must survive byte for byte, which rules out truncating it before the new
        // contents are complete.
        QCOMPARE(Read(out), old);
        // No half-written temporary file may stay beside the model, where it would go on taking
        // space.
        QCOMPARE(disk.Files(), QStringList{"out.mdl"});
        QVERIFY(disk.Free());
        r = Nyvora({"--convert", in, out});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QString reference = Dir.filePath("reference.mdl");
        QCOMPARE(Nyvora({"--convert", in, reference}).Code, 0);
        // The second attempt is measured against a conversion made on a disk with room, so a short
        // file reported as success would still be caught.
        QCOMPARE(Read(out), Read(reference));
    }

    void convertRefusesACutFile() {
        QByteArray bytes = Read(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"));
        // The cut falls just before a section header, so the lines that remain are whole and only
        // the missing section gives the damage away.
        bytes.truncate(bytes.indexOf("[Connections]"));
        const QString in = Dir.filePath("cut.mdl");
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        const QString out = Dir.filePath("cut-out.mdl");
        const Run r = Nyvora({"--convert", in, out});
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains("Method:  ReadFile. Error: the file ends before its section [Connections]; it is damaged"),
                 qPrintable(r.Err));
        QVERIFY(!QFile::exists(out));
    }

    void terminateDuringABigLoad_data() {
        QTest::addColumn<int>("nodes");
        QTest::addColumn<int>("services");
        // Only ten nodes here, so the time goes into the catalogue section and the signal meets a
        // different part of the reader than in the first row.
        QTest::newRow("50,000 nodes") << 50000 << 0;
        // Enough entries that the load is still under way when the signal comes, even on a busy machine.
        QTest::newRow("100,000 catalogue entries") << 10 << 100000;
    }

    void terminateDuringABigLoad() {
        QFETCH(int, nodes);
        QFETCH(int, services);
        // The node count is 50000 in one row and 10 in the other, which keeps the log and model
        // names of the two rows apart.
        const QString log = Dir.filePath(QStringLiteral("big%1.log").arg(nodes));
        QByteArray m = "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Model\r\nLogFile=" + log.toUtf8() +
                       "\r\n[TcpServices]\r\n";
        // The modulo keeps the number between 1 and 60000, within the range of a TCP port: entry
        // 59999 gets 60000 and entry 60000 starts again at 1. The names stay unique.
        for (int i = 0; i < services; ++i) m += "svc" + QByteArray::number(i) + "\t" + QByteArray::number(1 + i % 60000) + "\t\r\n";
        m += "[TcpServiceCommandList]\r\n[UdpServices]\r\n[UdpServiceCommandList]\r\n[DefaultSelectedServices]\r\n"
             "[MailToAddresses]\r\n[MailContents]\r\n[Forms]\r\nLAN\t0\t0\t0\t0\r\n[Nodes]\r\n";
        // Lays the nodes out in rows of 40, 40 apart across and 60 apart down. Node 41 lands at
        // 40, 60 and node 49999 at 1560, 74940.
        for (int i = 0; i < nodes; ++i)
            m += "0\t36\tnode" + QByteArray::number(i) + "\t" + QByteArray::number(40 * (i % 40)) + "\t" +
                 QByteArray::number(60 * (i / 40)) + "\t32\t32\t0\tPc.bmp\r\n";
        // The remaining sections are empty, but their headers must be there: a file that ends
        // before an expected section is refused as damaged.
        m += "[Segments]\r\n[Connections]\r\n[NodeInterfaces]\r\n[SegmentInterfaces]\r\n[SelectedServices]\r\n[Comments]\r\n"
             "[CommentContents]\r\n[NodeMemo]\r\n[NodeMailToAddresses]\r\n[NodeMailContents]\r\n";
        const QString path = Dir.filePath(QStringLiteral("big%1.mdl").arg(nodes));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(m);
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", Dir.path());
        env.insert("XDG_CONFIG_HOME", Dir.filePath("config"));
        p.setProcessEnvironment(env);
        // The messages checked later may come on either channel, so both are read as one.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), {"--headless", path});
        QVERIFY(p.waitForStarted());
        // The load is under way once the reader is three buffers into the file (the header
        // check reads one).
        const QString fds = QStringLiteral("/proc/%1/fd").arg(p.processId());
        // Finds how far the program has read by looking through its open descriptors in /proc for
        // the one that links to the model. The first line of that descriptor's fdinfo is "pos:"
        // and the offset, so mid(4) leaves the number. The result is 0 while the model is not
        // open, both before the load and after it.
        const auto readerPosition = [&]() -> qint64 {
            for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
                if (fd.symLinkTarget() == path) {
                    QFile info(QStringLiteral("/proc/%1/fdinfo/%2").arg(p.processId()).arg(fd.fileName()));
                    if (info.open(QIODevice::ReadOnly)) return info.readLine().mid(4).trimmed().toLongLong();
                }
            return 0;
        };
        // 3 * 65536 is 196608 bytes. The wait also ends when the process does, so an early exit is
        // reported at once by the next check and not after a minute.
        QVERIFY(QTest::qWaitFor([&] { return readerPosition() >= 3 * 65536 || p.state() != QProcess::Running; }, 60000));
        QCOMPARE(p.state(), QProcess::Running);
        QElapsedTimer t;
        t.start();
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(20000));
        // The time is only logged; the limit that can fail the test is the 20 seconds of
        // waitForFinished.
        qInfo("%d nodes, %d catalogue entries: %.2f s from SIGTERM to exit", nodes, services, t.elapsed() / 1000.0);
        const QString out = QString::fromLocal8Bit(p.readAll());
        // A process ended by the signal's default action would count as CrashExit, so a normal
        // exit shows that the program handled SIGTERM itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == 0, qPrintable(out));
        // Proves the signal arrived during the load. Without it, a load that had already finished
        // would pass the exit checks too.
        QVERIFY2(out.contains("loading of the model abandoned"), qPrintable(out.right(2000)));
        QVERIFY2(!out.contains("Error Message"), qPrintable(out.right(2000)));
    }

    // The converted file's mode is that of a file the user makes, or of the one it replaces
    // without set-id bits; never what a link at the output's name pointed at.
    void convertModes_data() {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("after");
        // With the umask of 077 set below, a new file gets 0666 less 077, which is 0600. The link
        // rows expect the same value, as if nothing had been there.
        QTest::newRow("new file") << "none" << 0 << 0600;
        QTest::newRow("regular 4755") << "file" << 04755 << 0755;
        QTest::newRow("link to 0666") << "link" << 0666 << 0600;
        QTest::newRow("link to 4755") << "link" << 04755 << 0600;
    }

    void convertModes() {
        QFETCH(QString, before);
        QFETCH(int, mode);
        QFETCH(int, after);
        const QString in = Copy("v140.mdl");
        const QString out = Dir.filePath("modes-out.mdl");
        const QString target = Dir.filePath("modes-target.mdl");
        // The rows share these names. Removing a link removes the link itself, so the target needs
        // its own call.
        QFile::remove(out);
        QFile::remove(target);
        if (before != "none") {
            QFile f(before == "file" ? out : target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
            f.close();
            // The mode is set after the write and not before, because Linux clears set-id bits
            // when an ordinary user writes to a file; chmod is also not reduced by the umask.
            QCOMPARE(::chmod(QFile::encodeName(f.fileName()).constData(), mode_t(mode)), 0);
        }
        if (before == "link") QVERIFY(QFile::link(target, out));
        // The program inherits the umask.
        const mode_t old = ::umask(077);
        // The umask belongs to the whole test process. It is put back before the first check,
        // since a failing check returns from the function.
        const Run r = Nyvora({"--convert", in, out});
        ::umask(old);
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        struct stat st = {};
        // lstat looks at the name itself. With stat, a link left in place would pass for the
        // regular file behind it.
        QCOMPARE(::lstat(QFile::encodeName(out).constData(), &st), 0);
        QVERIFY(S_ISREG(st.st_mode));
        // The mask 07777 keeps the set-id and sticky bits in the comparison, not just the
        // permissions.
        QCOMPARE(int(st.st_mode & 07777), after);
        QVERIFY(Read(out).startsWith("[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\n"));
        if (before == "link") QCOMPARE(Read(target), QByteArray("old"));
    }

    void helpListsTheOptions() {
        const Run r = Nyvora({"--help"});
        QCOMPARE(r.Code, 0);
        for (const char* option : {"--headless [MODEL.mdl]", "--convert IN.mdl OUT.mdl", "--help"})
            QVERIFY2(r.Out.contains(option), option);
        // The conversion takes two names, so one alone must be refused and not completed with a
        // default output.
        QVERIFY(Nyvora({"--convert", "only-one.mdl"}).Code != 0);
    }
};

// Creates a QCoreApplication, enough for processes, sockets and the waiting loops, so the test
// itself needs no display.
QTEST_GUILESS_MAIN(tst_Convert)
#include "tst_Convert.moc"
