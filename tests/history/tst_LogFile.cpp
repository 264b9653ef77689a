// The event log: its header and records byte for byte, Sync's recreation of a lost file, a log
// that cannot be written keeping its records, the midnight stamps on a stepped clock, and the
// clean-up with its archive.
#include "LogFixture.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "gui/common/U_FormError.h"
#include "history/U_LogFile.h"
#include "support/SmallDisk.h"
#include "support/TestEnv.h"

#include <QGroupBox>
#include <QLabel>
#include <QProcess>
#include <QtTest>
#include <memory>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
// The time the tests live in. init() makes Clock::Now() return this value, so assigning it moves
// the log's clock at once, forwards or backwards, without waiting.
QDateTime Now;
// A file that cannot be opened gives "<missing>" and not an empty array, so a comparison can tell
// a lost log from an empty one.
QByteArray ReadAll(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}
} // namespace

// Each test runs between init() and cleanup() with its own environment, log object and pair of
// services, so files, alarm lines and buffered records do not carry over. The tests drive the log
// by moving Now and calling its methods directly, then compare the buffer or the bytes on disk.
class TestLogFile : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> Env;
    // What the log sees as the monitored services. ServiceSource returns a copy at each call, so a
    // status changed here shows only in records the log makes afterwards.
    std::vector<TLogService> Monitored;
    // The path the log chose when init() made it. It does not follow a test that later gives
    // LogFile another FileName.
    QString Name;

private Q_SLOTS:
    void initTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    // The order matters: the clock source must be in place before the log is constructed, because
    // the log works out its next midnight from the clock at that moment. A test that needs another
    // midnight therefore sets Now and makes the log anew.
    void init() {
        Env = std::make_unique<TestEnv>();
        Now = QDateTime(QDate(2026, 12, 21), QTime(14, 5, 9));
        Clock::SetNowSource([] { return Now; });
        LogFile = new TLogFile;
        // One service has an address and a host name, the other neither, so the expected records
        // also cover an empty host field, seen as two tabs in a row.
        Monitored = {Svc(QStringLiteral("Router"), QStringLiteral("Ping"), QStringLiteral("10.0.0.1"),
                         QStringLiteral("Office"), QStringLiteral("r.example"), UP),
                     Svc(QStringLiteral("Server"), QStringLiteral("HTTP (80)"), QStringLiteral("no ip address"),
                         QStringLiteral("Office"), QString(), DOWN)};
        LogFile->ServiceSource = [this] { return Monitored; };
        Name = LogFile->FileName;
    }
    // The log goes first, while the clock source and the environment it was made in still exist.
    void cleanup() {
        delete LogFile;
        LogFile = nullptr;
        Clock::SetNowSource(nullptr);
        Env.reset();
    }

    void headerAndRecords();
    void lostFileIsRecreated();
    void unwritableLogKeepsItsRecords();
    void midnightStamps();
    void recordAfterMidnightFollowsStamps();
    void cleanUp();
    void archiveNames_data();
    void archiveNames();
    void syncOnANearlyFullDisk();
    void killedInTheMiddleOfALongRecord();
    void recordTimesInARow();
};

void TestLogFile::headerAndRecords() {
    QCOMPARE(Name, App->ModelsDir + QStringLiteral("Nyvora.log"));
    LogFile->WriteToLog(QStringLiteral("Ping"), QStringLiteral("10.0.0.1"), QStringLiteral("r.example"),
                        QStringLiteral("Router"), QStringLiteral("Office"), UNKNOWN, UP, 1, Clock::Now());
    // Type 2 is the midnight stamp. Its time is exactly the start of the day, so the record shows
    // the date alone; the type 1 record after it has the same time and is written the same way.
    LogFile->WriteToLog(Monitored[1], DOWN, DOWN, 2, Day(2026, 12, 22));
    LogFile->WriteToLog(Monitored[1], DOWN, LATE, 1, Day(2026, 12, 22)); // a status record at 00:00:00
    QCOMPARE(LogFile->Buffer.size(), 3);
    QVERIFY(!QFile::exists(Name)); // writers only fill the buffer
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    QCOMPARE(ReadAll(Name), QByteArray("[Properties]\r\nApplication=Nyvora\r\nVersion=1.5\r\nFileType=Log\r\n"
                                       "DateTimeFormat=C\td MMM yyyy\tHH:mm:ss\r\n[Data]\r\n"
                                       "1\t21 Dec 2026 14:05:09\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUNKNOWN\tUP\t\r\n"
                                       "2\t22 Dec 2026\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tDOWN\t\r\n"
                                       "1\t22 Dec 2026\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tLATE\t\r\n"));
    // Sync found no file and made one, which leaves one alarm line. The count is checked again
    // after the closing records to show that appending to an existing file adds none.
    QCOMPARE(Env->AlarmLines().size(), 1);
    QVERIFY(Env->AlarmLines().first().endsWith(QStringLiteral("Sync, logfile not exists")));

    // The closing records: every monitored service from its status to UNKNOWN, written at once.
    LogFile->WriteCloseToLog();
    // The file ends with a line break, so the last element of the split is empty and the two
    // closing records are at size - 2 and size - 3. The header takes elements 0 to 5, which makes
    // lines[6] the first record and lines[7] the stamp of 22 December.
    const QList<QByteArray> lines = ReadAll(Name).split('\n');
    QCOMPARE(lines.at(lines.size() - 3), QByteArray("1\t21 Dec 2026 14:05:09\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUP\tUNKNOWN\t\r"));
    QCOMPARE(lines.at(lines.size() - 2), QByteArray("1\t21 Dec 2026 14:05:09\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tUNKNOWN\t\r"));
    QVERIFY(LogFile->Buffer.isEmpty());
    QCOMPARE(Env->AlarmLines().size(), 1); // the file existed this time
    QCOMPARE(LogFile->GetRecType(QString::fromUtf8(lines[6])), QStringLiteral("1"));
    QCOMPARE(LogFile->GetEventDateTime(QString::fromUtf8(lines[7])), Day(2026, 12, 22));
    // A time that cannot be read gives 0.0 and one line in the bug list, not a failure the caller
    // has to catch.
    QCOMPARE(LogFile->GetEventDateTime(QStringLiteral("1\tsoon\t")), 0.0);
    QCOMPARE(Env->BugLines().size(), 1);
}

void TestLogFile::lostFileIsRecreated() {
    LogFile->WriteToLog(Monitored[0], UNKNOWN, UP, 1, Clock::Now());
    LogFile->Sync();
    QVERIFY(QFile::remove(Name));
    LogFile->WriteToLog(Monitored[0], UP, DOWN, 1, Clock::Now());
    LogFile->Sync();
    // The first record was already written and went with the removed file; the buffer no longer
    // had it. The new file holds the header and the second record only.
    QCOMPARE(ReadAll(Name), NewLogHeader() + Rec(Monitored[0], UP, DOWN, Clock::Now()) + "\r\n");
    QCOMPARE(Env->AlarmLines().size(), 2);

    // A reader holds the file: nothing is written, the lines wait.
    LogFile->InUse = true;
    LogFile->WriteToLog(Monitored[0], DOWN, UP, 1, Clock::Now());
    // With InUse set, Sync leaves the buffer alone, so the record is delayed until a later Sync
    // and not dropped.
    LogFile->Sync();
    QCOMPARE(LogFile->Buffer.size(), 1);
    LogFile->InUse = false;
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    QVERIFY(ReadAll(Name).endsWith(QByteArray(Rec(Monitored[0], DOWN, UP, Clock::Now()) + "\r\n")));
}

// The folder does not exist, so the file cannot be created. The records must survive each failed
// try and reach the file once, in the order they were written, when the folder appears.
void TestLogFile::unwritableLogKeepsItsRecords() {
    LogFile->FileName = Env->HomeDir() + QStringLiteral("no such folder/Nyvora.log");
    LogFile->WriteToLog(Monitored[0], UNKNOWN, UP, 1, Clock::Now());
    LogFile->WriteToLog(Monitored[1], UNKNOWN, DOWN, 1, Clock::Now());
    LogFile->Sync();
    QCOMPARE(LogFile->Buffer.size(), 2);
    QCOMPARE(LogFile->RecordsWritten, uint64_t(0)); // only what reached the file counts
    // A failed Sync must release the file again; with InUse left set, the later tries would write
    // nothing.
    QVERIFY(!LogFile->InUse);
    QCOMPARE(FormError->L_Error->text(), QStringLiteral("LogFile ") + LogFile->FileName +
                                             QStringLiteral(" cannot be created, probably the path does not exist."));
    QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message 2"));
    LogFile->Sync(); // shown again at every try
    QCOMPARE(LogFile->Buffer.size(), 2);

    // Once the path is usable the kept records follow the header, in order.
    QVERIFY(QDir().mkpath(Env->HomeDir() + QStringLiteral("no such folder")));
    LogFile->WriteToLog(Monitored[0], UP, LATE, 1, Clock::Now());
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    QCOMPARE(ReadAll(LogFile->FileName), NewLogHeader() + Rec(Monitored[0], UNKNOWN, UP, Clock::Now()) + "\r\n" +
                                             Rec(Monitored[1], UNKNOWN, DOWN, Clock::Now()) + "\r\n" +
                                             Rec(Monitored[0], UP, LATE, Clock::Now()) + "\r\n");
    // Three records were written, although two of them went through two failed tries first: failed
    // tries add nothing to the count.
    QCOMPARE(LogFile->RecordsWritten, uint64_t(3));
}

void TestLogFile::midnightStamps() {
    // Ten seconds before midnight, hence the timer interval of 10000 ms below. The log from init()
    // was made at 14:05:09, so it is replaced by one that starts at this time.
    Now = QDateTime(QDate(2026, 12, 21), QTime(23, 59, 50));
    delete LogFile;
    LogFile = new TLogFile;
    LogFile->ServiceSource = [this] { return Monitored; };
    QCOMPARE(LogFile->NextMidnightTime, Day(2026, 12, 22));
    QCOMPARE(LogFile->MidnightTimer->interval(), 10000);
    QVERIFY(LogFile->MidnightTimer->isActive());
    // Called too early, as a timer may do when the clock is set back: midnight has not come, so no
    // stamp is made.
    LogFile->AtMidnight();
    QVERIFY(LogFile->Buffer.isEmpty());
    Now = QDateTime(QDate(2026, 12, 22), QTime(0, 0, 5));
    LogFile->AtMidnight(); // clean-up is off: the stamps are written all the same
    QCOMPARE(LogFile->Buffer,
             (QStringList{QStringLiteral("2\t22 Dec 2026\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUP\tUP\t"),
                          QStringLiteral("2\t22 Dec 2026\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tDOWN\t")}));
    QCOMPARE(Env->AlarmLines().size(), 1);
    QVERIFY(Env->AlarmLines().first().endsWith(QStringLiteral("time stamps written to log file")));
    // The stamps carry 22 December without a time, although the clock said 00:00:05. Moving the
    // next midnight on by a day is what keeps the second call, ten seconds later, from stamping
    // the same day again.
    QCOMPARE(LogFile->NextMidnightTime, Day(2026, 12, 23));
    Now = QDateTime(QDate(2026, 12, 22), QTime(0, 0, 15));
    LogFile->AtMidnight();
    QCOMPARE(LogFile->Buffer.size(), 2);
    // The timer drives it on its own.
    Now = QDateTime(QDate(2026, 12, 23), QTime(0, 0, 1));
    // The clock now stands one second past the next midnight. With the interval cut to 5 ms, the
    // timer fires while QTRY_COMPARE runs the event loop, and two more stamps make four.
    LogFile->MidnightTimer->setInterval(5);
    QTRY_COMPARE(LogFile->Buffer.size(), 4);
}

// A status change in the seconds after midnight, before the timer has found it: that
// midnight's stamps go first (with the status before the change), once.
void TestLogFile::recordAfterMidnightFollowsStamps() {
    // The log is made anew so that its next midnight is the one ten seconds ahead.
    Now = QDateTime(QDate(2026, 12, 21), QTime(23, 59, 50));
    delete LogFile;
    LogFile = new TLogFile;
    LogFile->ServiceSource = [this] { return Monitored; };
    LogFile->WriteToLog(Monitored[0], UP, UP, 1, Clock::Now());
    Now = QDateTime(QDate(2026, 12, 22), QTime(0, 0, 3));
    // This is the first write after midnight, so the log itself puts in the stamps of all
    // monitored services before it adds the record.
    LogFile->WriteToLog(Monitored[0], UP, DOWN, 1, Clock::Now());
    // The status changes only after the write. Set earlier, the stamp would read DOWN to DOWN and
    // contradict the record after it, which goes from UP to DOWN.
    Monitored[0].Status = DOWN;
    // The midnight is already dealt with, so this record follows directly, and the AtMidnight()
    // call below finds nothing left to do.
    LogFile->WriteToLog(Monitored[1], DOWN, UP, 1, Clock::Now());
    Now = QDateTime(QDate(2026, 12, 22), QTime(0, 0, 8));
    LogFile->AtMidnight();
    QCOMPARE(LogFile->Buffer,
             (QStringList{QStringLiteral("1\t21 Dec 2026 23:59:50\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUP\tUP\t"),
                          QStringLiteral("2\t22 Dec 2026\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUP\tUP\t"),
                          QStringLiteral("2\t22 Dec 2026\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tDOWN\t"),
                          QStringLiteral("1\t22 Dec 2026 00:00:03\tPing\t10.0.0.1\tr.example\tRouter\tOffice\tUP\tDOWN\t"),
                          QStringLiteral("1\t22 Dec 2026 00:00:03\tHTTP (80)\tno ip address\t\tServer\tOffice\tDOWN\tUP\t")}));
    QCOMPARE(Env->AlarmLines().size(), 1);
    QCOMPARE(LogFile->NextMidnightTime, Day(2026, 12, 23));
}

// Time values count days, so 1.0 / 86400 is one second. With a period of 1 and the clock at
// 10:00:00, the edge record is one second too old and goes, the young one is one second short of
// the limit and stays, and the stamp of that midnight is ten hours old and stays.
void TestLogFile::cleanUp() {
    Now = QDateTime(QDate(2024, 12, 21), QTime(10, 0, 0));
    const TDateTime now = Clock::Now();
    const QString archive = App->ModelsDir + QStringLiteral("Nyvora_12_21_2024.log");
    const QByteArray old = Rec(Monitored[0], UNKNOWN, UP, now - 2);
    const QByteArray edge = Rec(Monitored[0], UP, DOWN, now - 1 - 1.0 / 86400); // just over one period
    const QByteArray young = Rec(Monitored[0], DOWN, UP, now - 1 + 1.0 / 86400);
    const QByteArray stamp = Rec(Monitored[1], DOWN, DOWN, Day(2024, 12, 21), 2);
    const QByteArray bad = "1\tnot a date\tPing\t10.0.0.1\t\tRouter\tOffice\tUP\tUP\t";
    // The foreign line and the record with an unreadable date are in neither group: neither is
    // kept in the new log, and together they leave a single bug line.
    QVERIFY(WriteLog(Name, {old, edge, "foreign line", young, bad, stamp}));
    const QByteArray before = ReadAll(Name);

    LogFile->CleanUp(); // off: nothing happens
    QVERIFY(!QFile::exists(archive));

    LogFile->CleanUpEnabled = true;
    LogFile->CleanUpPeriod = 1;
    LogFile->CleanUp();
    // The archive holds the whole log as it was, byte for byte, so lines dropped from the new log
    // can still be found there.
    QCOMPARE(ReadAll(archive), before);
    // The records kept follow a fresh header in their old order.
    QCOMPARE(ReadAll(Name), NewLogHeader() + young + "\r\n" + stamp + "\r\n");
    QVERIFY(!LogFile->InUse);
    QVERIFY(Env->AlarmLines().last().endsWith(QStringLiteral("logfile cleaned up")));
    QCOMPARE(Env->BugLines().size(), 1);
    QVERIFY(Env->BugLines().first().contains(QStringLiteral("Method:  CleanUp")));

    // The archive of the day exists already: the log stays as it is.
    const QByteArray kept = ReadAll(Name);
    LogFile->CleanUp();
    QCOMPARE(ReadAll(Name), kept);
    QCOMPARE(Env->BugLines().last(),
             TBugs::BugLine(QStringLiteral("TLogFile"), QStringLiteral("CleanUp"),
                            QStringLiteral("Unable to rename the logfile from ") + Name + QStringLiteral(" to ") + archive));
    // A later Sync still writes.
    LogFile->WriteToLog(Monitored[0], UP, DOWN, 1, now);
    // Writing here shows that the refused clean-up did not leave the log marked as in use.
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
}

// The date goes in as month_day_year before the last dot of the file name. A dot in a folder name
// does not count as the start of an extension, and a name without one gets the date at its end.
void TestLogFile::archiveNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("archive");
    QTest::newRow("extension") << "/m/Nyvora.log" << "/m/Nyvora_12_21_2024.log";
    QTest::newRow("two dots") << "/m/a.b.log" << "/m/a.b_12_21_2024.log";
    QTest::newRow("none") << "/m/Nyvora" << "/m/Nyvora_12_21_2024";
    QTest::newRow("dot in a folder only") << "/m.d/Nyvora" << "/m.d/Nyvora_12_21_2024";
    QTest::newRow("relative") << "Nyvora.log" << "Nyvora_12_21_2024.log";
}

void TestLogFile::archiveNames() {
    QFETCH(QString, name);
    QFETCH(QString, archive);
    Now = QDateTime(QDate(2024, 12, 21), QTime(23, 0));
    LogFile->FileName = name;
    QCOMPARE(LogFile->GetNewName(), archive);
}

// Sync runs out of space partway through a large buffer. Each try must leave only whole records in
// the file and exactly the unwritten rest in the buffer, or the next try would repeat or lose
// some.
void TestLogFile::syncOnANearlyFullDisk() {
    SmallDisk disk(1 << 20);
    QVERIFY2(disk.Ok(), qPrintable(disk.Why));
    LogFile->FileName = disk.Path + QStringLiteral("Nyvora.log");
    // Builds the bytes expected for record n. The clock stands still in this test, so the padded
    // number is what makes each record different and lets a duplicate be told apart.
    const auto record = [&](int n) {
        return Rec(Svc(QStringLiteral("Node %1").arg(n, 5, 10, QLatin1Char('0')) + QString(60, 'n')), UP, DOWN, Clock::Now());
    };
    // What the file must hold in the end: the header, then each record in the order it was added.
    QByteArray all = NewLogHeader();
    int next = 0;
    const auto add = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            LogFile->WriteToLog(Svc(QStringLiteral("Node %1").arg(next, 5, 10, QLatin1Char('0')) + QString(60, 'n')), UP,
                                DOWN, 1, Clock::Now());
            all += record(next) + "\r\n";
        }
    };
    add(1);
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    QVERIFY(disk.FillLeaving(8 * 1024));
    add(600); // about 80 KB: a part fits, the rest does not
    for (int attempt = 0; attempt < 3; ++attempt) {
        LogFile->Sync();
        QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message 2"));
        QVERIFY(!LogFile->Buffer.isEmpty());
        QVERIFY(!LogFile->InUse);
        // What is in the file is whole records, the first ones, each once.
        const QByteArray part = ReadAll(LogFile->FileName);
        QVERIFY(part.endsWith("\r\n"));
        QVERIFY(all.startsWith(part));
        // The header has six lines, so the line breaks less 6 are the records on disk. With 601
        // records made, a file of 66 lines holds 60 of them and the buffer must hold 541.
        QCOMPARE(qsizetype(part.count('\n')) - 6 + LogFile->Buffer.size(), qsizetype(next));
    }
    QVERIFY(disk.Free());
    add(10);
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    const QByteArray written = ReadAll(LogFile->FileName);
    const QList<QByteArray> lines = written.split('\n');
    QSet<QByteArray> seen;
    int duplicated = 0;
    for (const QByteArray& l : lines) {
        // Skips the header lines and the empty element after the last line break, which would not
        // be records.
        if (!l.startsWith("1\t")) continue;
        if (seen.contains(l))
            ++duplicated;
        else
            seen.insert(l);
    }
    qInfo("records written %d, duplicated %d, bytes lost %lld", next, duplicated, qint64(all.size()) - qint64(written.size()));
    QCOMPARE(duplicated, 0);
    QCOMPARE(written, all);
}

namespace {
// The writer of the kill test, run as a process of its own: one long record after another.
int WriteLongRecordsForever(int argc, char** argv) {
    // Nothing of its own on the disk but the log: a killed process cleans nothing up.
    QCoreApplication app(argc, argv);
    // This process returns from main() before any test runs, so init() has not set the clock here
    // and there are no monitored services.
    LogFile = new TLogFile;
    LogFile->FileName = qEnvironmentVariable("TST_LOG_WRITER");
    // A name of 16 MiB makes each record so long that writing it takes time, which gives the kill
    // a good chance to land inside one.
    const QString name(16 << 20, QLatin1Char('N'));
    for (;;) {
        LogFile->WriteToLog(Svc(name), UP, DOWN, 1, Clock::Now());
        LogFile->Sync();
    }
}
} // namespace

void TestLogFile::killedInTheMiddleOfALongRecord() {
    // The end of each record the writer makes. A file that ends in any other way was cut in the
    // middle of a record.
    const QByteArray wholeEnd = "\tNet\tUP\tDOWN\t\r\n";
    bool torn = false;
    QByteArray killed;
    // Where the kill lands is a matter of chance, so up to 20 tries are made, each from a new log,
    // until one leaves a torn record.
    for (int attempt = 0; attempt < 20 && !torn; ++attempt) {
        QFile::remove(Name);
        QVERIFY(WriteLog(Name, {}));
        QProcess writer;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable turns this same program into the writer: main() looks for it before
        // anything else.
        environment.insert(QStringLiteral("TST_LOG_WRITER"), Name);
        writer.setProcessEnvironment(environment);
        writer.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(writer.waitForStarted());
        // The size at which to kill changes from try to try: 16 MiB at first, then 32 MiB plus
        // 1234567 bytes, then 48 MiB plus 2469134, then 16 MiB plus 3703701. The kill thus aims at
        // different records and different places within them.
        const qint64 target = (16 << 20) * (1 + attempt % 3) + (attempt * 1234567) % (8 << 20);
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(Name).size() >= target; }, 60000));
        writer.kill();
        // The file is read only once the writer has ended, so it can no longer grow.
        QVERIFY(writer.waitForFinished(10000));
        killed = ReadAll(Name);
        torn = !killed.endsWith(wholeEnd);
    }
    QVERIFY2(torn, "kill -9 never landed in the middle of a record");
    // The start of the torn record: everything up to the last line break is whole, and the header
    // alone guarantees that there is one.
    const qsizetype lastEnd = killed.lastIndexOf('\n') + 1;
    LogFile->WriteToLog(Monitored[0], UNKNOWN, UP, 1, Clock::Now());
    LogFile->Sync();
    QVERIFY(LogFile->Buffer.isEmpty());
    const QByteArray after = ReadAll(Name);
    qInfo("torn tail of %lld bytes cut", qint64(killed.size() - lastEnd));
    // The fragment is gone, the records before it are untouched, the new one is a line of its own.
    QCOMPARE(after, killed.left(lastEnd) + Rec(Monitored[0], UNKNOWN, UP, Clock::Now()) + "\r\n");
    QVERIFY(Env->AlarmLines().last().contains(QStringLiteral("unfinished last line of %1 bytes").arg(killed.size() - lastEnd)));
}

void TestLogFile::recordTimesInARow() {
    // Records written one after another, as a pass writes them: each shows its own second, the
    // date alone at exactly midnight, and the format of the moment it was written in.
    const struct {
        QTime time;
        int day;
        const char* locale;
        // The text expected for the time. The rows depend on their order: 9.999 s must still show
        // second 09, two milliseconds later it is 10, and the next row has a second already seen
        // but another day. A time text carried over wrongly from the row before would show up
        // here.
        const char* text;
    } rows[] = {
        {QTime(14, 5, 9, 400), 21, "C", "21 Dec 2026 14:05:09"},
        {QTime(14, 5, 9, 999), 21, "C", "21 Dec 2026 14:05:09"},
        {QTime(14, 5, 10, 1), 21, "C", "21 Dec 2026 14:05:10"},
        {QTime(14, 5, 9, 0), 22, "C", "22 Dec 2026 14:05:09"},
        {QTime(0, 0, 0, 0), 23, "C", "23 Dec 2026"},
        {QTime(0, 0, 0, 500), 23, "C", "23 Dec 2026 00:00:00"},
        {QTime(0, 0, 0, 0), 23, "C", "23 Dec 2026"},
        {QTime(0, 0, 0, 700), 23, "C", "23 Dec 2026 00:00:00"},
        {QTime(0, 0, 0, 700), 23, "en_US", "12/23/2026 12:00:00 AM"},
        {QTime(14, 5, 9, 400), 21, "en_US", "12/21/2026 2:05:09 PM"},
        {QTime(14, 5, 9, 600), 21, "C", "21 Dec 2026 14:05:09"},
    };
    for (const auto& row : rows) {
        // The format is reset only when the locale changes, so rows of one locale run straight
        // after each other with nothing cleared between them.
        if (QLocale().name() != QLatin1String(row.locale)) {
            QLocale::setDefault(QLocale(QString::fromLatin1(row.locale)));
            ResetDateTimeFormat();
        }
        const TDateTime at = ToDateTime(QDateTime(QDate(2026, 12, row.day), row.time));
        // The record comes without its line break; Sync's output in the other tests has it added.
        QCOMPARE(TLogFile::FormatRecord(QStringLiteral("Ping"), QStringLiteral("127.0.0.1"), QString(),
                                        QStringLiteral("n1"), QStringLiteral("Net"), UNKNOWN, UP, 1, at),
                 QStringLiteral("1\t") + QLatin1String(row.text) + QStringLiteral("\tPing\t127.0.0.1\t\tn1\tNet\tUNKNOWN\tUP\t"));
    }
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
}

// The check comes before the application object and the tests. Without it, the child process would
// run the test suite and not write the log the parent waits for.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsSet("TST_LOG_WRITER")) return WriteLongRecordsForever(argc, argv);
    QApplication app(argc, argv);
    TestLogFile test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_LogFile.moc"
