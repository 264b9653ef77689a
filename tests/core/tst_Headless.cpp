// The program without a display, as an administrator runs it on a server: it loads the model
// named on the command line, monitors it and writes the log, and SIGTERM closes it the way the
// main window closes, with a closing record to UNKNOWN for every monitored service. The window
// itself opens a model given as the only argument (as a file manager passes it) in place of the
// auto-load model, and closes the same way on SIGTERM.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>
#include <csignal>

class TestHeadless : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void monitorsAndClosesOnSigterm_data();
    void monitorsAndClosesOnSigterm();
    void missingModelIsRefused();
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
