// A log written under one locale and read under another: every pair of the C, en_US, de_DE and
// ja_JP locales gives the same report figures and the same time stamps, records appended under
// another locale keep the file's date format, an older log that holds two formats reads whole,
// and lines whose dates cannot be read are counted and said.
#include "LogFixture.h"
#include "core/U_GenProc.h"
#include "history/U_CalcUpTimes.h"
#include "history/U_DateScan.h"
#include "history/U_ReportText.h"
#include "support/TestEnv.h"

#include <QtTest>
#include <memory>

namespace {
// The log the test makes and hands to what reads it, as the program hands its own.
TLogFile* LogFile = nullptr;
const QStringList Locales = {QStringLiteral("C"), QStringLiteral("en_US"), QStringLiteral("de_DE"),
                             QStringLiteral("ja_JP")};

void UseLocale(const QString& name) {
    QLocale::setDefault(name == QLatin1String("C") ? QLocale::c() : QLocale(name));
    ResetDateTimeFormat();
}

// Pure arithmetic: the clock's conversions are not ready while statics are made.
const TDateTime D = double(DaysFromCivil(2026, 12, 1));
const TLogService A = Svc(QStringLiteral("Router"), QStringLiteral("Ping"), QStringLiteral("10.0.0.1"));
const TLogService B = Svc(QStringLiteral("Server"), QStringLiteral("http (80)"), QStringLiteral("10.0.0.2"));

struct TRecord {
    TLogService S;
    int Old, New;
    TDateTime At;
    int Type;
};

// The first day, as one program run writes it; afternoon times so that 12-hour clocks show PM.
const std::vector<TRecord> FirstDay = {
    {A, UNKNOWN, UP, D + 0.25, 1},  {B, UNKNOWN, LATE, D + 8.0 / 24, 1}, {A, UP, DOWN, D + 0.625, 1},
    {A, DOWN, UP, D + 0.75, 1},     {A, UP, UP, D + 1, 2},               {B, LATE, LATE, D + 1, 2}};
// The second day, written by a later run.
const std::vector<TRecord> SecondDay = {
    {A, UP, LATE, D + 1.5, 1}, {B, LATE, UP, D + 1 + 16.0 / 24, 1}, {A, LATE, LATE, D + 2, 2}, {B, UP, UP, D + 2, 2}};

// Over 1 Dec 00:00 to 3 Dec 00:00. Router: unknown 6 h, up 27 h, down 3 h, late 12 h.
// Server: unknown 8 h, late 32 h, up 8 h.
const QStringList ExpectedBody = {
    QStringLiteral("Router 10.0.0.1"), QStringLiteral("  Ping     \t56.25\t6.25\t25.00\t12.50"),
    QStringLiteral("Server 10.0.0.2"), QStringLiteral("  http (80)\t16.67\t0.00\t66.67\t16.67")};

TReportModel TwoServices(const QString& logName) {
    TReportModel m;
    m.Interfaces = {{QStringLiteral("Router"), QStringLiteral("10.0.0.1"), {TReportService{A}}},
                    {QStringLiteral("Server"), QStringLiteral("10.0.0.2"), {TReportService{B}}}};
    m.DescriptionWidth = 9;
    m.LogFileName = logName;
    return m;
}

QList<QByteArray> Lines(const std::vector<TRecord>& records) {
    QList<QByteArray> out;
    for (const TRecord& r : records) out << Rec(r.S, r.Old, r.New, r.At, r.Type);
    return out;
}
} // namespace

class TestLogLocales : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TestEnv> Env;
    QString Name;

    void Write(const std::vector<TRecord>& records) {
        for (const TRecord& r : records) LogFile->WriteToLog(r.S, r.Old, r.New, r.Type, r.At);
        LogFile->Sync();
    }

    // The report body, the stamps and one service's history, read under the current locale.
    // unreadableWanted: lines of the two services with dates that cannot be read, historyWanted: of A.
    void CheckReading(qint64 unreadableWanted = 0, int historyWanted = 0) {
        QStringList lines;
        QString error;
        qint64 unreadable = -1;
        QVERIFY2(MakeUpTimesReport(TwoServices(Name), DateTimeToStr(D), DateTimeToStr(D + 2), false, lines, error,
                                   &unreadable),
                 qPrintable(error));
        // The figures are the same; their decimal sign is the reader's.
        QStringList expected = ExpectedBody;
        for (QString& l : expected)
            if (l.contains(QLatin1Char('\t'))) l.replace(QLatin1Char('.'), QLocale().decimalPoint());
        QCOMPARE(lines, expected);
        QCOMPARE(unreadable, unreadableWanted);

        TCalcUpTimes calc;
        calc.LogFile = LogFile;
        calc.OneService = false;
        calc.Service.reset();
        calc.ReadTimestamps();
        QCOMPARE(calc.StartStamps, QStringList({DateTimeToStr(D), DateTimeToStr(D + 1), DateTimeToStr(D + 2)}));
        QCOMPARE(calc.EndStamps, QStringList({DateTimeToStr(D + 1), DateTimeToStr(D + 2), QStringLiteral("Now")}));

        calc.OneService = true;
        calc.Service = A;
        calc.Start = StrToDateTime(calc.StartStamps.first());
        calc.End = StrToDateTime(calc.EndStamps[1]);
        calc.Span = calc.End - calc.Start;
        calc.ReadEvents();
        QCOMPARE(qRound(calc.UpTime * 24), 27);
        QCOMPARE(qRound(calc.DownTime * 24), 3);
        QCOMPARE(qRound(calc.LateTime * 24), 12);
        QCOMPARE(qRound(calc.UnknownTime * 24), 6);
        QCOMPARE(calc.History.size(), qsizetype(1 + 6)); // the front boundary and six records
        QCOMPARE(calc.InconsistencyRemark, QString());
        QCOMPARE(calc.MissingStampsRemark, QString());
        QCOMPARE(calc.UnreadableDates, historyWanted);
    }

    // The date-time texts of the records of the file, in file order.
    QStringList RecordDates() {
        QFile f(Name);
        if (!f.open(QIODevice::ReadOnly)) return {};
        QStringList out;
        for (const QByteArray& l : f.readAll().split('\n'))
            if (l.startsWith("1\t") || l.startsWith("2\t")) out << QString::fromUtf8(l.split('\t').value(1));
        return out;
    }

private Q_SLOTS:
    void init() {
        Env = std::make_unique<TestEnv>();
        delete LogFile;
        LogFile = new TLogFile;
        Name = Env->HomeDir() + QStringLiteral("Models/Nyvora.log");
        LogFile->FileName = Name;
    }
    void cleanup() {
        delete LogFile;
        LogFile = nullptr;
        Env.reset();
        UseLocale(QStringLiteral("C"));
    }

    void everyWriterAndReader_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("reader");
        for (const QString& w : Locales)
            for (const QString& r : Locales) QTest::newRow(qPrintable(w + QStringLiteral(" read by ") + r)) << w << r;
    }
    // The first day written under one locale, the second appended by a run under the reader's.
    void everyWriterAndReader() {
        QFETCH(QString, writer);
        QFETCH(QString, reader);
        UseLocale(writer);
        const TDateTextFormat written = RunDateTextFormat();
        Write(FirstDay);
        UseLocale(reader);
        Write(SecondDay);
        QCOMPARE(TLogFile::DeclaredDateFormat(Name), written);
        // Every record, the appended ones too, is in the writer's format.
        const QStringList dates = RecordDates();
        QCOMPARE(dates.size(), int(FirstDay.size() + SecondDay.size()));
        for (int i = 0; i < dates.size(); ++i) {
            const TRecord& r = i < int(FirstDay.size()) ? FirstDay[size_t(i)] : SecondDay[size_t(i) - FirstDay.size()];
            QCOMPARE(dates[i], DateTimeToStr(r.At, written));
        }
        CheckReading();
        QCOMPARE(Env->BugLines(), QStringList());
    }

    void olderLogWithTwoFormats_data() {
        QTest::addColumn<QString>("reader");
        for (const QString& r : Locales) QTest::newRow(qPrintable(r)) << r;
    }
    // A log of the time before logs named their format, started under de_DE and continued under
    // C: every line reads, and a record appended now takes the format of the file's first record.
    void olderLogWithTwoFormats() {
        QFETCH(QString, reader);
        UseLocale(QStringLiteral("de_DE"));
        QList<QByteArray> lines = Lines(FirstDay);
        UseLocale(QStringLiteral("C"));
        lines += Lines(SecondDay);
        QVERIFY(WriteLog(Name, lines));
        QVERIFY2(lines.first().contains("\t01.12.2026 06:00:00\t"), lines.first().constData());
        QVERIFY(lines.last().contains("\t3 Dec 2026\t"));
        UseLocale(reader);
        QCOMPARE(TLogFile::DeclaredDateFormat(Name), TDateTextFormat());
        CheckReading();
        QCOMPARE(Env->BugLines(), QStringList());

        LogFile->WriteToLog(A, LATE, DOWN, 1, D + 2.5);
        LogFile->Sync();
        QCOMPARE(RecordDates().last(), QStringLiteral("03.12.2026 12:00:00"));
    }

    // Lines of the period with dates no locale writes are counted and reported, the rest read.
    void unreadableDatesAreSaid() {
        UseLocale(QStringLiteral("de_DE"));
        QList<QByteArray> lines = Lines(FirstDay);
        lines.insert(2, "1\t31.02.2026 10:00:00\tPing\t10.0.0.1\t\tRouter\tNet\tUP\tUP\t");
        lines.insert(3, "1\tgestern\tPing\t10.0.0.1\t\tRouter\tNet\tUP\tUP\t");
        lines.insert(4, "1\tyesterday\thttp (80)\t10.0.0.2\t\tServer\tNet\tLATE\tLATE\t");
        lines += Lines(SecondDay);
        QVERIFY(WriteLog(Name, lines));
        UseLocale(QStringLiteral("ja_JP"));
        CheckReading(3, 2);
        // Every one of them is on the Bugs panel, under the reading of a record's date.
        const QStringList bugs = Env->BugLines();
        QCOMPARE(bugs.filter(QStringLiteral("GetEventDateTime")).size(), 3 + 2); // report, then A's history
        QVERIFY(bugs.filter(QStringLiteral("'gestern' is not a valid date and time")).size() >= 1);
        QCOMPARE(ReportText::UnreadableDatesText(3),
                 QStringLiteral("3 log lines of these services have date-times that could not be read; they are left out."));
    }

    // A file's format is found once per reading: the formats the program writes, under any
    // locale Qt knows, are offered to a log that does not name its own.
    void writtenFormatsReadBack_data() {
        QTest::addColumn<QString>("locale");
        for (const char* l : {"fr_FR", "en_GB", "ko_KR", "ru_RU", "zh_CN", "ar_EG", "pt_BR", "fa_IR"})
            QTest::newRow(l) << QString::fromLatin1(l);
    }
    void writtenFormatsReadBack() {
        QFETCH(QString, locale);
        const TDateTextFormat f = DateTextFormatOf(QLocale(locale));
        UseLocale(QStringLiteral("C"));
        TLogDateReader dates;
        for (const TDateTime at : {D + 15.0 / 24 + 7.0 / 1440, D + 40, D + 100 + 0.1}) {
            const QString text = DateTimeToStr(at, f);
            TDateTime back = 0;
            QVERIFY2(dates.Read(text, back), qPrintable(text));
            QCOMPARE(qRound64(back * 86400), qRound64(at * 86400));
            QCOMPARE(dates.LastFormat().Date, f.Date);
            QCOMPARE(dates.LastFormat().Time, f.Time);
        }
    }
};

QTEST_MAIN(TestLogLocales)
#include "tst_LogLocales.moc"
