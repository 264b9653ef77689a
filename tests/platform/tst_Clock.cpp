/*
 * Checks that the clock gives local time as a count of days with the time of day as the fraction,
 * and that converting a QDateTime there and back loses no millisecond. The zone test switches TZ
 * for the whole process on each row and restores it before a failing check can leave the method.
 */
#include "platform/P_Clock.h"

#include <QtTest>
#include <cmath>
#include <ctime>
#include <thread>

class TestClock : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nowIsLocalTime_data();
    void nowIsLocalTime();
    void conversionsRoundTrip();
};

void TestClock::nowIsLocalTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("New York") << QByteArray("America/New_York");
    QTest::newRow("Kathmandu, a quarter-hour offset") << QByteArray("Asia/Kathmandu");
    QTest::newRow("Chatham, a 45-minute offset") << QByteArray("Pacific/Chatham");
}

void TestClock::nowIsLocalTime() {
    QFETCH(QByteArray, zone);
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    // A new thread starts without a remembered offset.
    double now = 0, reference = 0;
    std::thread([&] {
        reference = ToDateTime(QDateTime::currentDateTime());
        now = Clock::Now();
    }).join();
    // Read while TZ still names the row's zone; after the restore it would be the machine's own
    // offset.
    const qint64 offset = QDateTime::currentDateTime().offsetFromUtc();
    // A null value means TZ was unset; putting back an empty string instead would select UTC.
    if (saved.isNull()) qunsetenv("TZ"); else qputenv("TZ", saved);
    tzset();
    QVERIFY2(std::fabs(now - reference) * 86400.0 < 2.0, qPrintable(QString::number((now - reference) * 86400.0)));
    // The clock reads local time, not UTC.
    const double utc = 25569.0 + double(QDateTime::currentMSecsSinceEpoch()) / 86400000.0;
    QVERIFY(std::fabs((now - utc) * 86400.0 - double(offset)) < 2.0);
}

void TestClock::conversionsRoundTrip() {
    const QDateTime moments[] = {QDateTime(QDate(1899, 12, 30), QTime(0, 0)), QDateTime(QDate(2026, 12, 22), QTime(23, 59, 59, 999)),
                                 QDateTime(QDate(2000, 2, 29), QTime(12, 0, 0, 1))};
    for (const QDateTime& m : moments) QCOMPARE(ToQDateTime(ToDateTime(m)), m);
    // One day after 30 December 1899, plus 6 of 24 hours: 1 + 0.25.
    QCOMPARE(ToDateTime(QDateTime(QDate(1899, 12, 31), QTime(6, 0))), 1.25);
}

QTEST_GUILESS_MAIN(TestClock)
#include "tst_Clock.moc"
