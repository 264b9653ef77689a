// The program without a display, as an administrator runs it on a server: it loads the model
// named on the command line, monitors it and writes the log, and SIGTERM closes it the way the
// main window closes, with a closing record to UNKNOWN for every monitored service. The window
// itself opens a model given as the only argument (as a file manager passes it) in place of the
// auto-load model, and closes the same way on SIGTERM.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>
#include <sys/stat.h>

class TestHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void monitorsAndClosesOnSigterm_data();
    void monitorsAndClosesOnSigterm();
    void missingModelIsRefused();
    void unusableStartsEnd_data();
    void unusableStartsEnd();
    void unreadableModelUnderTheJournal();
};

void TestHeadless::monitorsAndClosesOnSigterm_data() {
    QTest::addColumn<QStringList>("options"); // before the model's path
    QTest::newRow("--headless MODEL") << QStringList{QStringLiteral("--headless")};
    QTest::newRow("window, MODEL alone") << QStringList();
}

void TestHeadless::missingModelIsRefused() {
    QTemporaryDir dir;
    QProcess p;
    p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), {dir.filePath(QStringLiteral("none.mdl"))});
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().contains("nyvora: no model file "));
}

void TestHeadless::unusableStartsEnd_data() {
    QTest::addColumn<QStringList>("arguments"); // %1 stands for the test's folder
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("reason");
    QTest::newRow("-x") << QStringList{QStringLiteral("-x")} << 2 << QByteArray("nyvora: unknown option -x\n");
    QTest::newRow("-v before a model")
        << QStringList{QStringLiteral("-v"), QStringLiteral("%1/model.mdl")} << 2 << QByteArray("nyvora: unknown option -v\n");
    QTest::newRow("headless, no such model")
        << QStringList{QStringLiteral("--headless"), QStringLiteral("%1/none.mdl")} << 2 << QByteArray("nyvora: no model file ");
    QTest::newRow("headless, not a model")
        << QStringList{QStringLiteral("--headless"), QStringLiteral("%1/notes.mdl")} << 1
        << QByteArray("notes.mdl is not a proper Nyvora Model file or is corrupt.\n");
    QTest::newRow("headless, a log file for a model")
        << QStringList{QStringLiteral("--headless"), QStringLiteral("%1/Nyvora.log")} << 1
        << QByteArray("Nyvora.log is not a proper Nyvora Model file or is corrupt.\n");
}

void TestHeadless::unusableStartsEnd() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, reason);
    QTemporaryDir dir;
    const auto write = [&](const char* name, const QByteArray& text) {
        QFile f(dir.filePath(QLatin1String(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write("notes.mdl", "just some notes\n");
    write("Nyvora.log", "[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n[Data]\r\n");
    QFile::copy(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl"), dir.filePath(QStringLiteral("model.mdl")));
    for (QString& a : arguments) a.replace(QStringLiteral("%1"), dir.path());
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), arguments);
    // A program that went on to monitor would not end by itself: the wait fails.
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), exitCode);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(err.contains(reason), err.constData());
    QVERIFY2(!err.contains("no model file -"), err.constData());
}

void TestHeadless::unreadableModelUnderTheJournal() {
    // As a service's: standard output and error on the stream JOURNAL_STREAM names.
    QTemporaryDir dir;
    QFile notes(dir.filePath(QStringLiteral("notes.mdl")));
    QVERIFY(notes.open(QIODevice::WriteOnly));
    notes.write("just some notes\n");
    notes.close();
    const QString journal = dir.filePath(QStringLiteral("journal"));
    QFile(journal).open(QIODevice::WriteOnly);
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(journal).constData(), &st) == 0);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino)));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setStandardOutputFile(journal);
    p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), {QStringLiteral("--headless"), notes.fileName()});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 1);
    QFile f(journal);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    QCOMPARE(text, "<3>Error Message 6: " + QFile::encodeName(notes.fileName()) +
                       " is not a proper Nyvora Model file or is corrupt.\n<3>nyvora: the model file " +
                       QFile::encodeName(notes.fileName()) + " cannot be read\n");
}

void TestHeadless::monitorsAndClosesOnSigterm() {
    QFETCH(QStringList, options);
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("headless.log"));
    QFile sample(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Sample1.mdl"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray model = sample.readAll();
    // A short interval, no web service, and the log in the test's folder.
    model.replace("Interval=60000", "Interval=10000");
    model.replace("HttpEnabled=1", "HttpEnabled=0");
    const QByteArray logLine = QByteArray("LogFile=") + log.toUtf8();
    model.replace("LogFile=\r\n", QByteArray(logLine + "\r\n"));
    QVERIFY(model.contains(logLine));
    const QString path = dir.filePath(QStringLiteral("headless.mdl"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(model);
    out.close();

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), options + QStringList{path});
    QVERIFY(p.waitForStarted());

    // The first pass's answers reach the file at the next pass, one interval later.
    const QByteArray pingUp = "\tPing\t127.0.0.1\tlocalhost\tlocalhost\tThis machine\tUNKNOWN\tUP\t\r\n";
    QByteArray text;
    const bool written = QTest::qWaitFor(
        [&] {
            QFile f(log);
            if (f.open(QIODevice::ReadOnly)) text = f.readAll();
            return text.contains(pingUp);
        },
        30000);
    QVERIFY2(written, text.constData());
    // The header names the records' date format (the program's locale comes from the environment).
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[Properties\\]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n"
                                               "DateTimeFormat=[^\t\r\n]+\t[^\t\r\n]+\t[^\t\r\n]+\r\n\\[Data\\]\r\n"))
                 .match(QString::fromUtf8(text))
                 .hasMatch(),
             text.left(200).constData());

    ::kill(pid_t(p.processId()), SIGTERM);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QByteArray err = p.readAllStandardError();
    QVERIFY2(!err.contains("Nyvora application error"), err.constData());
    if (options.contains(QStringLiteral("--headless"))) {
        // Coming up from UNKNOWN is no alarm, yet the output shows it (in the Alarms panel's form).
        const QByteArray printed = p.readAllStandardOutput();
        const QRegularExpression change(QStringLiteral(
            "(^|\\n)[^\\n<]*\\t[^\\n]* \\(127\\.0\\.0\\.1 Ping\\) on network [^\\n]*\\tStatus changed from UNKNOWN to (UP|LATE)\\n"));
        QVERIFY2(change.match(QString::fromLocal8Bit(printed)).hasMatch(), printed.constData());
    }

    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // Every monitored service of the sample (nine) closes to UNKNOWN; the Ping that came up
    // closes from the status its last record gave it (UP, or LATE on a busy machine).
    int closing = 0;
    QByteArray pingShown, pingClosedFrom;
    for (const QByteArray& l : lines) {
        const QList<QByteArray> f = l.split('\t');
        const bool ping = l.contains("\tPing\t127.0.0.1\t") && f.size() > 8;
        if (l.endsWith("\tUNKNOWN\t\r")) {
            ++closing;
            if (ping) pingClosedFrom = f[7];
        } else if (ping) {
            pingShown = f[8];
        }
    }
    QCOMPARE(closing, 9);
    QVERIFY2(pingShown == "UP" || pingShown == "LATE", pingShown.constData());
    QCOMPARE(pingClosedFrom, pingShown);
}

QTEST_GUILESS_MAIN(TestHeadless)
#include "tst_Headless.moc"
