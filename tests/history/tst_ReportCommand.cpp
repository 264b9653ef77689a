// The command-line up-time report as a user runs it: the program reads a model (the sample
// model, its log moved to a folder of the test's own), reads the log and prints the report;
// bad periods and missing files end with a message on standard error and a non-zero status.
#include "LogFixture.h"
#include "history/U_ReportText.h"

#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// Runs the built program as a child process and judges it by exit status, standard output,
// standard error and the files it leaves. The setup step copies the sample model into a temporary
// folder with its log name filled in. A test writes records to that log, starts the program on the
// model and compares the printed percentages or messages. Tests that share the model rewrite the
// same log, so each writes its own records before it compares figures. The last two tests build
// their own folders and processes, because they also control the working directory or the
// settings.
class TestReportCommand : public QObject {
    Q_OBJECT
private:
    // Removed with everything in it when the test object goes, so the model and log need no
    // cleanup step.
    QTemporaryDir Dir;
    // Full paths, set once by initTestCase. The model text names this log, so changing Log later
    // would not redirect the program.
    QString Model, Log;

    // Returns the program's exit code, or -1 when it did not start, ran over 60 seconds or
    // crashed. On a timeout or failed start, out and err keep what the caller passed in, so check
    // the result before reading them.
    int Run(const QStringList& args, QByteArray& out, QByteArray& err, const QString& locale = QStringLiteral("C")) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), locale); // C: dates and numbers as the literals here
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("NYVORA_BIN"), args);
        if (!p.waitForFinished(60000)) return -1;
        out = p.readAllStandardOutput();
        err = p.readAllStandardError();
        // An exit code means something only after a normal exit; a crash is mapped to -1 so that
        // it cannot pass for a status the program chose.
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private Q_SLOTS:
    void initTestCase() {
        // A failure here makes Qt Test skip the test functions, so an unset program path shows up
        // once and not as a row of failed starts.
        QVERIFY(!qEnvironmentVariable("NYVORA_BIN").isEmpty());
        QFile sample(QStringLiteral(NYVORA_STAGE_DIR "/Models/Sample1.mdl"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QByteArray text = sample.readAll();
        Log = Dir.filePath(QStringLiteral("report test.log"));
        // The replacement below does nothing when the pattern is absent, and the reports would
        // then not read the test's log. The leading line feed ties the match to the start of a
        // line, the trailing CR LF to an empty value.
        QVERIFY(text.contains("\nLogFile=\r\n"));
        text.replace(QByteArray("\nLogFile=\r\n"), QByteArray("\nLogFile=" + Log.toUtf8() + "\r\n"));
        Model = Dir.filePath(QStringLiteral("Sample1.mdl"));
        QFile m(Model);
        QVERIFY(m.open(QIODevice::WriteOnly));
        // The bytes reach the disk when m is destroyed at the end of this function, before a test
        // starts the program.
        m.write(text);
    }

    void printsTheReport() {
        const TLogService ping = Svc(QStringLiteral("loopback two"), QStringLiteral("Ping"), QStringLiteral("127.0.0.2"),
                                     QStringLiteral("This machine"));
        const TDateTime d = Day(2026, 12, 1);
        // Times are day fractions: UP from 06:00 leaves 6 of 24 hours unknown, so 25.00 unknown
        // and 75.00 up for the one-day period.
        QVERIFY(WriteLog(Log, {Rec(ping, UNKNOWN, UP, d + 0.25), Rec(ping, UP, UP, d + 1, 2)}));
        QByteArray out, err;
        QCOMPARE(Run({QStringLiteral("--report"), QStringLiteral("uptimes"), QStringLiteral("--start"), QStringLiteral("1 Dec 2026"),
                      QStringLiteral("--end"), QStringLiteral("2 Dec 2026"), QStringLiteral("--no-header"), Model},
                     out, err),
                 0);
        // The log has records for Ping alone; the node's other three services are reported as
        // unknown for the whole period.
        const QString unknownOnly = QStringLiteral("\t0.00\t0.00\t0.00\t100.00");
        const QStringList expected = {
            QStringLiteral("loopback two 127.0.0.2"),
            QStringLiteral("  ssh (22)       ") + unknownOnly,
            QStringLiteral("  telnet (23)    ") + unknownOnly,
            QStringLiteral("  http (80)      ") + unknownOnly,
            QStringLiteral("  Ping           \t75.00\t0.00\t0.00\t25.00")};
        // Empty lines are dropped before comparing, so this fixes the text and order of the lines
        // but not the blank lines between them.
        QCOMPARE(QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);

        // With the header: its ten lines first, the column headings among them.
        QCOMPARE(Run({QStringLiteral("--report"), QStringLiteral("uptimes"), QStringLiteral("--start"), QStringLiteral("1 Dec 2026"),
                      QStringLiteral("--end"), QStringLiteral("Now"), Model},
                     out, err),
                 0);
        // Empty parts are kept here because the indexes below count blank lines too. With Now as
        // the end the percentages depend on the clock, so only header lines and the node's title
        // are compared.
        const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
        QCOMPARE(lines[0], QStringLiteral("For best layout, select a non-proportional font, like Courier New"));
        QCOMPARE(lines[5], QStringLiteral("Report Start Date : \t1 Dec 2026"));
        QCOMPARE(lines[8], QStringLiteral("Service        \tUp(%)\tDown(%)\tLate(%)\tUnknown(%)"));
        QCOMPARE(lines[10], expected[0]);
    }

    // A log written under one locale, the report run under another: the same figures. A log
    // line of a reported service whose date cannot be read is said, with exit status 2.
    void readsTheLogOfAnotherLocale_data() {
        // writer is a locale name for QLocale, program a value for LC_ALL with its character set
        // where needed. start and end are spelled as the program's locale writes dates, not the
        // writer's.
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::newRow("de_DE log, C program") << "de_DE" << "C" << "1 Dec 2026" << "2 Dec 2026";
        QTest::newRow("C log, ja_JP program") << "C" << "ja_JP.UTF-8" << "2026/12/01" << "2026/12/02";
        QTest::newRow("ja_JP log, de_DE program") << "ja_JP" << "de_DE.UTF-8" << "01.12.2026" << "02.12.2026";
        QTest::newRow("en_US log, en_US program") << "en_US" << "en_US.UTF-8" << "12/1/2026" << "12/2/2026";
    }
    void readsTheLogOfAnotherLocale() {
        QFETCH(QString, writer);
        QFETCH(QString, program);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const TLogService ping = Svc(QStringLiteral("loopback two"), QStringLiteral("Ping"), QStringLiteral("127.0.0.2"),
                                     QStringLiteral("This machine"));
        const TDateTime d = Day(2026, 12, 1);
        // The records get their date text from the default locale, so it is switched, and the
        // format renewed, before Rec is called. Both are put back straight after, since the
        // records are finished bytes by then and later tests expect C.
        QLocale::setDefault(QLocale(writer));
        ResetDateTimeFormat();
        // Unknown until 06:00 is 25%, UP from 06:00 to 15:00 is 9 of 24 hours or 37.5%, and DOWN
        // from 15:00 to midnight is another 37.5%.
        const QList<QByteArray> records = {Rec(ping, UNKNOWN, UP, d + 0.25), Rec(ping, UP, DOWN, d + 0.625),
                                           Rec(ping, DOWN, DOWN, d + 1, 2)};
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
        QVERIFY(WriteLog(Log, records));
        const QStringList args = {QStringLiteral("--report"), QStringLiteral("uptimes"), QStringLiteral("--start"), start,
                                  QStringLiteral("--end"), end, QStringLiteral("--no-header"), Model};
        QByteArray out, err;
        QCOMPARE(Run(args, out, err, program), 0);
        // Cutting at the dot turns "de_DE.UTF-8" into "de_DE", whose decimal point is a comma, so
        // the expected figure becomes 37,50. The replacement touches only the numbers, as the
        // label has no dot.
        const QString point = QLocale(program.section(QLatin1Char('.'), 0, 0)).decimalPoint();
        const QString ping_ = QStringLiteral("  Ping           \t37.50\t37.50\t0.00\t25.00").replace(QLatin1Char('.'), point);
        QVERIFY2(QString::fromUtf8(out).split(QLatin1Char('\n')).contains(ping_), out.constData());
        QVERIFY2(!err.contains("not a valid date"), err.constData());

        // The unreadable line is added behind the good records, so the expected figures stay the
        // same and only the status and messages differ.
        QVERIFY(WriteLog(Log, records + QList<QByteArray>{"1\tsoon\tPing\t127.0.0.2\t\tloopback two\tThis machine\tUP\tUP\t"}));
        // Status 2 comes with a full report: the Ping line must still be printed with the figures
        // of the readable records.
        QCOMPARE(Run(args, out, err, program), 2);
        QVERIFY2(QString::fromUtf8(out).split(QLatin1Char('\n')).contains(ping_), out.constData());
        QVERIFY2(err.contains("'soon' is not a valid date and time"), err.constData());
        QVERIFY2(err.contains("nyvora: 1 log line of these services has a date-time that could not be read"), err.constData());
    }

    void refusesWhatItCannotUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString d = QStringLiteral("1 Dec 2026");
        // MODEL stands for the model's path and is filled in by the test function. The message
        // column holds just a fragment of the expected error text.
        QTest::newRow("start not earlier") << QStringList{"--report", "uptimes", "--start", d, "--end", d, "MODEL"}
                                           << "earlier";
        QTest::newRow("no date") << QStringList{"--report", "uptimes", "--start", "soon", "--end", "Now", "MODEL"}
                                 << "not a date-time";
        QTest::newRow("missing model") << QStringList{"--report", "uptimes", "--start", d, "--end", "Now", "/nonexistent/x.mdl"}
                                       << "was not read";
        QTest::newRow("no period") << QStringList{"--report", "uptimes", "MODEL"} << "needs --start";
        // "downtimes" does not contain "uptimes", so a message that merely repeated the wrong name
        // would not pass.
        QTest::newRow("other report") << QStringList{"--report", "downtimes", "--start", d, "--end", "Now", "MODEL"}
                                      << "uptimes";
    }
    void refusesWhatItCannotUse() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        // The match is case-sensitive and works inside each argument; the path of the missing
        // model has no upper-case MODEL and stays as it is.
        args.replaceInStrings(QStringLiteral("MODEL"), Model);
        QByteArray out, err;
        const int rc = Run(args, out, err);
        // Above zero, not merely different from zero: Run gives -1 for a crash or timeout, which
        // must not count as a refusal.
        QVERIFY(rc > 0);
        QVERIFY2(QString::fromUtf8(err).contains(message), err.constData());
        QVERIFY(out.isEmpty());
    }

    // A relative log name is the model folder's file: the report finds it from any folder.
    void relativeLogFromElsewhere() {
        // The model and log go into dir, while the program runs in elsewhere. A name resolved
        // against the working directory would miss the log.
        QTemporaryDir dir, elsewhere;
        QFile sample(QStringLiteral(NYVORA_STAGE_DIR "/Models/Sample1.mdl"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        QByteArray text = sample.readAll();
        text.replace(QByteArray("\nLogFile=\r\n"), QByteArray("\nLogFile=relative.log\r\n"));
        text.replace(QByteArray("HttpEnabled=1"), QByteArray("HttpEnabled=0"));
        QFile m(dir.filePath(QStringLiteral("model.mdl")));
        QVERIFY(m.open(QIODevice::WriteOnly));
        m.write(text);
        // m lives until the end of the test, so without this close the text could still sit in its
        // buffer when the program reads the file.
        m.close();
        const TLogService ping = Svc(QStringLiteral("loopback two"), QStringLiteral("Ping"), QStringLiteral("127.0.0.2"),
                                     QStringLiteral("This machine"));
        const TDateTime d = Day(2026, 12, 1);
        // UP from noon splits the one-day period evenly, which gives the 50.00 up and 50.00
        // unknown looked for below.
        QVERIFY(WriteLog(dir.filePath(QStringLiteral("relative.log")), {Rec(ping, UNKNOWN, UP, d + 0.5), Rec(ping, UP, UP, d + 1, 2)}));
        // Run cannot be used here, as it sets neither a working directory nor a settings folder.
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        // Keeps the settings of the user who runs the tests out of the result.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), elsewhere.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(elsewhere.path());
        p.start(qEnvironmentVariable("NYVORA_BIN"), {"--report", "uptimes", "--start", "1 Dec 2026", "--end", "2 Dec 2026",
                                                    "--no-header", m.fileName()});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        QVERIFY2(p.exitCode() == 0, err.constData());
        QVERIFY2(out.contains("  Ping           \t50.00\t0.00\t0.00\t50.00"), out.constData());
    }

    // --convert and --report only read and write files: whatever the model says, and whether it
    // reads or not, they start no web service, load no auto-load model, write no log, and end
    // non-zero when the model was not read whole.
    void commandsStartNothing_data() {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<bool>("ok");
        QTest::newRow("--report, sound model") << "report" << false << true;
        QTest::newRow("--report, damaged model") << "report" << true << false;
        QTest::newRow("--convert, sound model") << "convert" << false << true;
        QTest::newRow("--convert, damaged model") << "convert" << true << false;
    }
    void commandsStartNothing() {
        QFETCH(QString, command);
        QFETCH(bool, damaged);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        // A port of the test's own is taken (as by a running window that serves the model):
        // a command that started the web service would say so.
        QTcpServer taken;
        // No port is given, so the system picks a free one. The socket holds it until the test
        // returns, which covers the program's whole run.
        QVERIFY(taken.listen(QHostAddress::Any));
        QFile sample(QStringLiteral(NYVORA_STAGE_DIR "/Models/Sample1.mdl"));
        QVERIFY(sample.open(QIODevice::ReadOnly));
        const QByteArray text = sample.readAll();
        // Takes the bytes by value, so the caller's model keeps its empty log name and can be
        // written again with another. Returns an empty string when the file cannot be opened; the
        // file is closed by the time the caller has the name.
        const auto write = [&](const QString& name, QByteArray bytes, const QString& log) {
            bytes.replace("\nLogFile=\r\n", QByteArray("\nLogFile=" + dir.filePath(log).toUtf8() + "\r\n"));
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::WriteOnly)) return QString();
            f.write(bytes);
            return f.fileName();
        };
        QByteArray model = text;
        const qsizetype port = model.indexOf("HttpPortNumber=");
        QVERIFY(port > 0);
        // Replaces from the key up to the carriage return, whatever the length of the old number,
        // and leaves the line ending in place.
        model.replace(port, model.indexOf('\r', port) - port, QByteArray("HttpPortNumber=" + QByteArray::number(taken.serverPort())));
        QVERIFY(model.contains("HttpEnabled=1"));
        // Written before the damage below, so the auto-load model is sound in every row. Its own
        // log name lets the checks tell which model was put to work.
        const QString autoLoad = write(QStringLiteral("autoload.mdl"), model, QStringLiteral("autoload.log"));
        // Damage: a node on a network the file does not have.
        if (damaged) {
            const qsizetype nodes = model.indexOf("[Nodes]\r\n");
            QVERIFY(nodes > 0);
            // The heading with its CR LF is 9 characters, so the search starts at the first node's
            // line and finds its end.
            const qsizetype end = model.indexOf("\r\n", nodes + 9);
            // Steps back over the line's last tab to the one before it, which opens the
            // next-to-last field. A line ending in "\t1\tx" becomes "\t9\tx".
            const qsizetype field = model.lastIndexOf('\t', model.lastIndexOf('\t', end - 1) - 1);
            model.replace(field, model.indexOf('\t', field + 1) - field, "\t9");
        }
        const QString in = write(QStringLiteral("in.mdl"), model, QStringLiteral("in.log"));
        QVERIFY(!autoLoad.isEmpty() && !in.isEmpty());
        {
            // The path matches XDG_CONFIG_HOME below, so the program finds these settings. The
            // enclosing block matters: QSettings writes its values out on destruction, which has
            // to happen before the program starts.
            QSettings settings(dir.filePath(QStringLiteral("config/Keltra/Nyvora.conf")), QSettings::IniFormat);
            settings.setValue(QStringLiteral("1.5/Hints"), 0);
            settings.setValue(QStringLiteral("1.5/AutoLoadEnabled"), 1);
            settings.setValue(QStringLiteral("1.5/AutoLoadFile"), autoLoad);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        p.setProcessEnvironment(env);
        const QStringList args = command == "report"
                                     ? QStringList{"--report", "uptimes", "--start", "1 Dec 2026", "--end", "Now", in}
                                     : QStringList{"--convert", in, dir.filePath(QStringLiteral("out.mdl"))};
        p.start(qEnvironmentVariable("NYVORA_BIN"), args);
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
        // Checked before the exit code, since a crash could otherwise pass as the non-zero end
        // expected of a damaged model.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2((p.exitCode() == 0) == ok, err.constData());
        QVERIFY2(!err.contains("Error Message 102"), err.constData());
        QVERIFY2(!QFile::exists(dir.filePath(QStringLiteral("autoload.log"))), err.constData());
        // The model names this log but nothing has created it, so its presence would mean the
        // command wrote one.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("in.log"))));
        // 9 is the number put into the node's line above; finding it shows the run failed because
        // of that damage and not for another reason.
        if (damaged) QVERIFY2(err.contains("network number 9 does not exist"), err.constData());
        // Checks both ways: a sound model gives its report or output file, a damaged one gives
        // neither a partial report nor a converted file.
        if (command == "report") QCOMPARE(out.contains("Ping"), ok);
        if (command == "convert") QCOMPARE(QFile::exists(dir.filePath(QStringLiteral("out.mdl"))), ok);
    }
};

// The test needs only an event-loop application without a GUI, since the program under test runs
// in its own process.
QTEST_GUILESS_MAIN(TestReportCommand)
#include "tst_ReportCommand.moc"
