// The program's conversion command, run as the user runs it.
#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

class tst_Convert : public QObject {
    Q_OBJECT
    struct Run {
        int Code;
        QString Out, Err;
    };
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
    QByteArray Read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString Copy(const QString& name) {
        const QString to = Dir.filePath(name);
        QFile::copy(QStringLiteral(NYVORA_TEST_DATA "/models/") + name, to);
        return to;
    }
    QTemporaryDir Dir;

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("NYVORA_BIN")) QSKIP("NYVORA_BIN names the program; ctest sets it");
    }

    void convertsOlderVersion() {
        const QString in = Copy("v130.mdl");
        const QString out = Dir.filePath("out.mdl");
        const Run r = Nyvora({"--convert", in, out});
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const QByteArray written = Read(out);
        QVERIFY(written.startsWith("[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Model\r\n"));
        // The 1.3 node settings are now per interface: node 2 (Retries 6) on its two interfaces.
        QVERIFY(written.contains("\t127.0.0.3\t\t0\t0\t0\t2505\t128\t6\t"));
        QVERIFY(written.contains("\t127.0.0.6\t\t0\t0\t0\t2505\t128\t6\t"));
        // Converting the converted file changes nothing.
        const QString again = Dir.filePath("again.mdl");
        QCOMPARE(Nyvora({"--convert", out, again}).Code, 0);
        QCOMPARE(Read(again), written);
    }

    void refusesWhatItCannotRead() {
        const QString out = Dir.filePath("never.mdl");
        Run r = Nyvora({"--convert", Dir.filePath("absent.mdl"), out});
        QVERIFY(r.Code != 0);
        QVERIFY2(r.Err.contains("Model file not available."), qPrintable(r.Err));
        QByteArray damaged = Read(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"));
        damaged.replace("304\t72\t32\t32\t0\tRouter.bmp", "304\t72\t32\t32\t9\tRouter.bmp");
        const QString in = Dir.filePath("damaged.mdl");
        QFile f(in);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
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
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 port = probe.serverPort();
        probe.close();
        QByteArray model = Read(QStringLiteral(NYVORA_TEST_DATA "/models/v150.mdl"));
        model.replace("HttpPortNumber=8081", QByteArray(QByteArray("HttpPortNumber=") + QByteArray::number(port)));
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
        QTest::qWaitFor(
            [&] {
                QTcpSocket s;
                s.connectToHost(QHostAddress::LocalHost, port);
                if (!s.waitForConnected(500)) return false;
                s.write("GET / HTTP/1.0\r\n\r\n");
                while (s.waitForReadyRead(2000)) page += s.readAll();
                return !page.isEmpty();
            },
            10000);
        p.terminate();
        QVERIFY(p.waitForFinished(20000));
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        QVERIFY2(page.startsWith("HTTP/1.0 200"), qPrintable(QString::fromLatin1(page.left(200)) + err));
        QVERIFY2(!err.contains("Error Message"), qPrintable(err));
        QVERIFY2(!err.contains("TModelFile"), qPrintable(err));
    }

    void helpListsTheOptions() {
        const Run r = Nyvora({"--help"});
        QCOMPARE(r.Code, 0);
        for (const char* option : {"--headless [MODEL.mdl]", "--convert IN.mdl OUT.mdl", "--help"})
            QVERIFY2(r.Out.contains(option), option);
        QVERIFY(Nyvora({"--convert", "only-one.mdl"}).Code != 0);
    }
};

QTEST_GUILESS_MAIN(tst_Convert)
#include "tst_Convert.moc"
