/*
 * Tests helper functions that check addresses, format times and durations, split and pad text and
 * swap bytes. Most tests take rows of input and expected result from the _data slot of the same
 * name, so a new case is usually a new row. The date and time test also changes the process-wide
 * default locale and has to put it back, because the tests after it share that state.
 */
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "platform/P_Socket.h"
#include "support/Ip6Texts.h"

#include <QLocale>
#include <QtTest>

class TestGenProc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validIp_data();
    void validIp();
    void validEth_data();
    void validEth();
    void decodeDateTime_data();
    void decodeDateTime();
    void duration_data();
    void duration();
    void getSubString_data();
    void getSubString();
    void fillToEnd();
    void swapSunB();
    void dateTimeText_data();
    void dateTimeText();
    void dateTimeRejectsGarbage();
    void validIp6_data();
    void validIp6();
    void validPrefixLength6_data();
    void validPrefixLength6();
    void pixelToTime();
};

void TestGenProc::validIp_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("dotted quad") << "10.0.0.1" << true;
    QTest::newRow("limits") << "0.255.0.255" << true;
    QTest::newRow("three parts") << "10.0.0" << false;
    QTest::newRow("five parts") << "10.0.0.1.5" << false;
    QTest::newRow("part above 255") << "10.0.0.256" << false;
    QTest::newRow("empty part") << "10..0.1" << false;
    QTest::newRow("placeholder") << "no ip address" << false;
    QTest::newRow("letters") << "10.0.a.1" << false;
    QTest::newRow("negative") << "10.0.-1.1" << false;
    QTest::newRow("empty") << "" << false;
}

void TestGenProc::validIp() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidIp(text), valid);
    QCOMPARE(ValidHostIp(text), valid); // no IPv4 text passes as IPv6, none fails as one
}

// The rows come from a shared helper, which has to supply the columns text, valid and canonical
// that validIp6 fetches.
void TestGenProc::validIp6_data() { AddIp6TextRows(); }

// The slash is optional and the number runs from 0 to 128, both included. A sign is refused even
// where the value would fit, as in "+64".
void TestGenProc::validPrefixLength6_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("slash 64") << "/64" << true;
    QTest::newRow("number") << "64" << true;
    QTest::newRow("bounds") << "/0" << true;
    QTest::newRow("128") << "128" << true;
    QTest::newRow("129") << "/129" << false;
    QTest::newRow("negative") << "-1" << false;
    QTest::newRow("plus") << "+64" << false;
    QTest::newRow("slash alone") << "/" << false;
    QTest::newRow("dotted mask") << "255.255.255.0" << false;
    QTest::newRow("empty") << "" << false;
}

void TestGenProc::validPrefixLength6() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidPrefixLength6(text), valid);
}

void TestGenProc::validIp6() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, canonical);
    QCOMPARE(ValidIp6(text), valid);
    QCOMPARE(ValidHostIp(text), valid || ValidIp(text));
    // What the field check stores: the RFC 5952 form of any valid IPv6 text, an IPv4 text as it is.
    const QString ip6 = text.contains(QLatin1Char(':')) ? Sock::CanonicalIp6(text) : QString();
    // Three outcomes are compared with the canonical column: the canonical form of a valid IPv6
    // text, a valid IPv4 text unchanged, or empty for anything else.
    QCOMPARE(!ip6.isEmpty() ? ip6 : ValidIp(text) ? text : QString(), canonical);
}

// The check amounts to counting six parts between dashes, so letters pass, while an address
// written with colons is one single part and fails.
void TestGenProc::validEth_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("dashes") << "00-11-22-33-44-55" << true;
    QTest::newRow("parts not examined") << "a-b-c-d-e-f" << true;
    QTest::newRow("colons are one part") << "00:11:22:33:44:55" << false;
    QTest::newRow("five parts") << "00-11-22-33-44" << false;
}

void TestGenProc::validEth() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QCOMPARE(ValidEth(text), valid);
}


// The argument is in days, and units that are zero are left out. A blank follows days, hours and
// minutes but not seconds, so 1.5 ends in a blank: "1 day 12 hours ".
void TestGenProc::decodeDateTime_data() {
    QTest::addColumn<double>("days");
    QTest::addColumn<QString>("text");
    QTest::newRow("one and a half days") << 1.5 << "1 day 12 hours ";
    QTest::newRow("one second") << 1.0 / 86400 << "1 second";
    QTest::newRow("zero") << 0.0 << "";
    QTest::newRow("plurals") << 2 + (2 * 3600 + 2 * 60 + 2) / 86400.0 << "2 days 2 hours 2 minutes 2 seconds";
    QTest::newRow("one of each") << 1 + 3661 / 86400.0 << "1 day 1 hour 1 minute 1 second";
}

void TestGenProc::decodeDateTime() {
    QFETCH(double, days);
    QFETCH(QString, text);
    QCOMPARE(DecodeDateTime(days), text);
}

// The length is columns times interval in milliseconds, with hours as the largest unit. 3 * 61500
// is 184500 ms, or 3 minutes 4.5 seconds, and the half second is dropped. 3000000 * 3000000 is
// 9000000000000 ms, too much for 32 bits, and gives 2500000 hours.
void TestGenProc::duration_data() {
    QTest::addColumn<qint64>("columns");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<QString>("text");
    QTest::newRow("an hour") << qint64(60) << qint64(60000) << "1 hour ";
    QTest::newRow("no days") << qint64(1440) << qint64(60000) << "24 hours ";
    QTest::newRow("mixed") << qint64(3) << qint64(61500) << "3 minutes 4 seconds";
    QTest::newRow("64-bit product") << qint64(3000000) << qint64(3000000) << "2500000 hours ";
}

void TestGenProc::duration() {
    QFETCH(qint64, columns);
    QFETCH(qint64, interval);
    QFETCH(QString, text);
    QCOMPARE(Duration(columns, interval), text);
}

// Fields count from 1, and a number below that gives the first. Adjacent separators enclose an
// empty field, which looks the same to the caller as a field beyond the end.
void TestGenProc::getSubString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("field");
    QTest::newRow("second") << "a\tb\tc" << 2 << "b";
    QTest::newRow("last") << "a\tb\tc" << 3 << "c";
    QTest::newRow("beyond") << "a\tb\tc" << 4 << "";
    QTest::newRow("zero is first") << "a\tb\tc" << 0 << "a";
    QTest::newRow("negative is first") << "a\tb\tc" << -3 << "a";
    QTest::newRow("empty field") << "a\t\tc" << 2 << "";
    QTest::newRow("trailing separator") << "a\tb\t" << 3 << "";
    QTest::newRow("empty text") << "" << 1 << "";
}

void TestGenProc::getSubString() {
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, field);
    QCOMPARE(GetSubString(text, n, QLatin1Char('\t')), field);
    QCOMPARE(GetSubString(QString(text).replace(QLatin1Char('\t'), QLatin1Char(' ')), n, QLatin1Char(' ')), field);
}

// The width is a minimum: shorter text gets blanks on the right, longer text is returned uncut.
void TestGenProc::fillToEnd() {
    QCOMPARE(FillToEnd(QStringLiteral("ab"), 5), QStringLiteral("ab   "));
    QCOMPARE(FillToEnd(QStringLiteral("abcdef"), 5), QStringLiteral("abcdef"));
    QCOMPARE(FillToEnd(QString(), 2), QStringLiteral("  "));
}

// The four bytes change places end for end, so swapping twice gives the starting value back.
void TestGenProc::swapSunB() {
    QCOMPARE(SwapSunB(0x0A000001u), 0x0100000Au);
    QCOMPARE(SwapSunB(SwapSunB(0xC0A80164u)), 0xC0A80164u);
}

void TestGenProc::dateTimeText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("C afternoon") << "C" << QDateTime(QDate(2026, 12, 22), QTime(14, 5, 9)) << "22 Dec 2026 14:05:09";
    // A time of exactly midnight is left out, and the reader must take a date alone as 00:00:00
    // for the round trip to hold.
    QTest::newRow("C midnight is the date alone") << "C" << QDateTime(QDate(2026, 12, 22), QTime(0, 0)) << "22 Dec 2026";
    QTest::newRow("C one second past midnight") << "C" << QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)) << "2 Jan 2026 00:00:01";
    QTest::newRow("en_US four-digit year") << "en_US" << QDateTime(QDate(2026, 12, 22), QTime(14, 5, 9))
                                           << "12/22/2026 2:05:09 PM";
    QTest::newRow("en_US midnight") << "en_US" << QDateTime(QDate(2030, 3, 4), QTime(0, 0)) << "3/4/2030";
    QTest::newRow("de_DE") << "de_DE" << QDateTime(QDate(2026, 12, 22), QTime(8, 0, 0)) << "22.12.2026 08:00:00";
}

void TestGenProc::dateTimeText() {
    QFETCH(QString, locale);
    QFETCH(QDateTime, moment);
    QFETCH(QString, text);
    const QLocale saved;
    QLocale::setDefault(QLocale(locale));
    // The format has to be reset after each change of the default locale, here and when the saved
    // one returns.
    ResetDateTimeFormat();
    const QString written = DateTimeToStr(ToDateTime(moment));
    TDateTime back = 0;
    const bool parsed = TryStrToDateTime(written, back);
    // Restored before the comparisons, because a failing one returns at once and would leave the
    // row's locale to later tests.
    QLocale::setDefault(saved);
    ResetDateTimeFormat();
    QCOMPARE(written, text);
    QVERIFY(parsed);
    QCOMPARE(ToQDateTime(back), moment);
}

void TestGenProc::dateTimeRejectsGarbage() {
    // The 42 is a marker: a failed attempt must leave the caller's variable untouched.
    TDateTime v = 42;
    QVERIFY(!TryStrToDateTime(QStringLiteral("yesterday"), v));
    QCOMPARE(v, 42.0);
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(QStringLiteral("31 Feb 2026")));
}

// A pixel stands for one interval in milliseconds after the origin: 75 * 60000 ms is 75 minutes,
// so 9:00:00 becomes 10:15:00. With 1500 ms the extra half second is dropped.
void TestGenProc::pixelToTime() {
    const TDateTime origin = ToDateTime(QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    QCOMPARE(PixelToTime(0, origin, 60000), QStringLiteral("9:00:00"));
    QCOMPARE(PixelToTime(75, origin, 60000), QStringLiteral("10:15:00"));
    QCOMPARE(PixelToTime(1, origin, 1500), QStringLiteral("9:00:01"));
}

QTEST_GUILESS_MAIN(TestGenProc)
#include "tst_GenProc.moc"
