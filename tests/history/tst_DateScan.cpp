// The fast date-time reader against the program's date-time parser: over the whole range of
// texts the writer produces (every day of two centuries, every second of a day, every month of
// the years 1 to 9999) it reads each one, to the same value, in several locales; damaged texts
// it either declines or reads as the parser does.
#include "core/U_GenProc.h"
#include "history/U_DateScan.h"

#include <QtTest>
#include <cstring>
#include <random>

class TestDateScan : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanupTestCase() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
    }
    void daysFromCivil();
    void agreesWithParser_data();
    void agreesWithParser();
};

void TestDateScan::daysFromCivil() {
    const QDate epoch(1899, 12, 30);
    for (const QDate& d : {QDate(1, 1, 1), QDate(1600, 2, 29), QDate(1899, 12, 30), QDate(1900, 3, 1),
                           QDate(2000, 2, 29), QDate(2026, 12, 22), QDate(9999, 12, 31)})
        QCOMPARE(DaysFromCivil(d.year(), unsigned(d.month()), unsigned(d.day())), epoch.daysTo(d));
}

void TestDateScan::agreesWithParser_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("everySecond");
    QTest::addColumn<int>("dayStep");
    QTest::newRow("C") << QStringLiteral("C") << true << 1;
    QTest::newRow("en_US, 12-hour clock") << QStringLiteral("en_US") << true << 3;
    QTest::newRow("de_DE") << QStringLiteral("de_DE") << false << 7;
    QTest::newRow("fr_FR") << QStringLiteral("fr_FR") << false << 7;
    QTest::newRow("en_GB") << QStringLiteral("en_GB") << false << 7;
}

void TestDateScan::agreesWithParser() {
    QFETCH(QString, locale);
    QFETCH(bool, everySecond);
    QFETCH(int, dayStep);
    QLocale::setDefault(QLocale(locale));
    ResetDateTimeFormat();
    TDateTimeScanner scanner;
    QVERIFY2(scanner.Usable(), qPrintable(DateTimeFormat()));

    std::vector<TDateTime> values;
    const TDateTime y1899 = ToDateTime(QDateTime(QDate(1899, 1, 1), QTime(0, 0)));
    for (int d = 0; d < 203 * 366; d += dayStep) {
        values.push_back(y1899 + d);
        values.push_back(y1899 + d + double((d * 7919) % 86399 + 1) / 86400.0);
    }
    if (everySecond)
        for (int s = 0; s < 86400; ++s) values.push_back(y1899 + 46000 + s / 86400.0);
    for (int y = 1; y <= 9999; ++y)
        for (int m = 1 + y % dayStep; m <= 12; m += dayStep) {
            const TDateTime v = ToDateTime(QDateTime(QDate(y, m, 1 + (y * m) % 28), QTime(0, 0)));
            values.push_back(v);
            if (m == 7) values.push_back(v + 0.99998843); // 23:59:59
        }

    std::mt19937 rng(42);
    int damagedRead = 0;
    for (const TDateTime v : values) {
        const QString text = DateTimeToStr(v);
        const QByteArray bytes = text.toUtf8();
        TDateTime slow = -1, fast = -2;
        QVERIFY2(TryStrToDateTime(text, slow), qPrintable(text));
        QVERIFY2(scanner.Scan(bytes.constData(), bytes.size(), fast), qPrintable(text));
        if (std::memcmp(&slow, &fast, sizeof slow) != 0)
            QFAIL(qPrintable(text + QStringLiteral(": ") + QString::number(slow, 'g', 17) + QStringLiteral(" / ") +
                             QString::number(fast, 'g', 17)));
        // One damaged copy of a few texts: declined, or read as the parser reads it.
        if (rng() % 16 == 0) {
            QByteArray bad = bytes;
            const int at = int(rng() % unsigned(bad.size()));
            switch (rng() % 4) {
            case 0: bad[at] = char(bad[at] + 1); break;
            case 1: bad.remove(at, 1); break;
            case 2: bad.insert(at, char('0' + rng() % 10)); break;
            default: bad.insert(at, ' '); break;
            }
            TDateTime f = 0;
            if (scanner.Scan(bad.constData(), bad.size(), f)) {
                TDateTime s = 0;
                QVERIFY2(TryStrToDateTime(QString::fromUtf8(bad), s) && s == f, bad.constData());
                ++damagedRead;
            }
        }
    }
    QVERIFY(damagedRead > 0); // some damage (a digit changed) still makes a valid date
}

QTEST_GUILESS_MAIN(TestDateScan)
#include "tst_DateScan.moc"
