#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "support/TestEnv.h"

#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QtTest>

class TestGenProc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validIp_data();
    void validIp();
    void validEth_data();
    void validEth();
    void validateFieldInt_data();
    void validateFieldInt();
    void cueTextContrasts();
    void windowPaintedWhenPauseEnds();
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
    void validateFieldsDateTime();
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

void TestGenProc::validIp6_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");      // ValidIp6: the stored form
    QTest::addColumn<QString>("canonical"); // what the field check stores; "" when refused
    QTest::newRow("documentation") << "2001:db8::10" << true << "2001:db8::10";
    QTest::newRow("ula") << "fd00:211::2" << true << "fd00:211::2";
    QTest::newRow("loopback") << "::1" << true << "::1";
    QTest::newRow("upper case") << "2001:DB8::10" << false << "2001:db8::10";
    QTest::newRow("leading zeros") << "2001:0db8:0000:0000:0000:0000:0000:0010" << false << "2001:db8::10";
    QTest::newRow("one zero field kept") << "2001:db8:0:1:1:1:1:1" << true << "2001:db8:0:1:1:1:1:1";
    QTest::newRow("one zero field compressed") << "2001:db8::1:1:1:1:1" << false << "2001:db8:0:1:1:1:1:1";
    QTest::newRow("longest run compressed") << "2001:0:0:1:0:0:0:1" << false << "2001:0:0:1::1";
    QTest::newRow("ipv4-mapped") << "::ffff:10.0.0.1" << false << "";
    QTest::newRow("two compressions") << "2001::1::2" << false << "";
    QTest::newRow("group too long") << "2001:db8::12345" << false << "";
    QTest::newRow("zone") << "fe80::1%eth0" << false << "";
    QTest::newRow("bracketed") << "[2001:db8::1]" << false << "";
    QTest::newRow("placeholder") << "no ip address" << false << "";
    QTest::newRow("ipv4") << "10.0.0.1" << false << "10.0.0.1";
    QTest::newRow("empty") << "" << false << "";
}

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
    QLineEdit edit;
    edit.setText(text);
    QString address = QStringLiteral("unchanged");
    QCOMPARE(ValidateFieldHostIp(&edit, address), !canonical.isEmpty());
    QCOMPARE(address, canonical.isEmpty() ? QStringLiteral("unchanged") : canonical);
    QCOMPARE(FieldColor(&edit), canonical.isEmpty() ? clYellow : clWhite);
    // The IPv4-only check refuses every IPv6 text.
    address = QStringLiteral("unchanged");
    QCOMPARE(ValidateFieldIp(&edit, address), ValidIp(text));
}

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

void TestGenProc::validateFieldInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("even");
    QTest::addColumn<bool>("passes");
    QTest::newRow("odd fails even check") << "33" << true << false;
    QTest::newRow("above range") << "2002" << true << false;
    QTest::newRow("even in range") << "32" << true << true;
    QTest::newRow("odd passes plain check") << "33" << false << true;
    QTest::newRow("not a number") << "3x" << false << false;
    QTest::newRow("below range") << "-2" << false << false;
    QTest::newRow("upper bound") << "2000" << true << true;
}

void TestGenProc::validateFieldInt() {
    QFETCH(QString, text);
    QFETCH(bool, even);
    QFETCH(bool, passes);
    QLineEdit edit(text);
    int value = -777;
    const bool ok = even ? ValidateFieldIntEven(&edit, 0, 2000, value) : ValidateFieldInt(&edit, 0, 2000, value);
    QCOMPARE(ok, passes);
    QCOMPARE(FieldColor(&edit), passes ? clWhite : clYellow);
    QCOMPARE(value, passes ? text.toInt() : -777); // a failure leaves the value alone
}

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

void TestGenProc::fillToEnd() {
    QCOMPARE(FillToEnd(QStringLiteral("ab"), 5), QStringLiteral("ab   "));
    QCOMPARE(FillToEnd(QStringLiteral("abcdef"), 5), QStringLiteral("abcdef"));
    QCOMPARE(FillToEnd(QString(), 2), QStringLiteral("  "));
}

void TestGenProc::swapSunB() {
    QCOMPARE(SwapSunB(0x0A000001u), 0x0100000Au);
    QCOMPARE(SwapSunB(SwapSunB(0xC0A80164u)), 0xC0A80164u);
}

void TestGenProc::dateTimeText_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QDateTime>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("C afternoon") << "C" << QDateTime(QDate(2026, 12, 22), QTime(14, 5, 9)) << "22 Dec 2026 14:05:09";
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
    ResetDateTimeFormat();
    const QString written = DateTimeToStr(ToDateTime(moment));
    TDateTime back = 0;
    const bool parsed = TryStrToDateTime(written, back);
    QLocale::setDefault(saved);
    ResetDateTimeFormat();
    QCOMPARE(written, text);
    QVERIFY(parsed);
    QCOMPARE(ToQDateTime(back), moment);
}

void TestGenProc::dateTimeRejectsGarbage() {
    TDateTime v = 42;
    QVERIFY(!TryStrToDateTime(QStringLiteral("yesterday"), v));
    QCOMPARE(v, 42.0);
    QVERIFY_THROWS_EXCEPTION(EConvertError, StrToDateTime(QStringLiteral("31 Feb 2026")));
}

void TestGenProc::validateFieldsDateTime() {
    TestEnv env;
    QComboBox start, end;
    start.setEditable(true);
    end.setEditable(true);
    const TDateTime now = Clock::Now();
    start.setEditText(DateTimeToStr(now - 1));
    end.setEditText(QStringLiteral("Now"));
    QVERIFY(ValidateFieldsDateTime(&start, &end));
    QCOMPARE(FieldColor(&start), clWhite);
    end.setEditText(DateTimeToStr(now - 2));
    QVERIFY(!ValidateFieldsDateTime(&start, &end));
    QCOMPARE(FieldColor(&end), clYellow);
    QVERIFY(env.BugLines().isEmpty());
    // A text that is no date keeps the colours and reports under the procedure's name.
    SetFieldColor(&start, clWhite);
    end.setEditText(QStringLiteral("soon"));
    QVERIFY(!ValidateFieldsDateTime(&start, &end));
    QCOMPARE(FieldColor(&start), clWhite);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines().first().startsWith(
        QStringLiteral("Nyvora application error in class: TGenProc. Method:  ValidateFieldsDateTime. Error: ")));
}

void TestGenProc::pixelToTime() {
    const TDateTime origin = ToDateTime(QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    QCOMPARE(PixelToTime(0, origin, 60000), QStringLiteral("9:00:00"));
    QCOMPARE(PixelToTime(75, origin, 60000), QStringLiteral("10:15:00"));
    QCOMPARE(PixelToTime(1, origin, 1500), QStringLiteral("9:00:01"));
}

// The yellow and white cues carry a dark text under a theme whose text is light.
void TestGenProc::cueTextContrasts() {
    const QPalette saved = QApplication::palette();
    QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    QApplication::setPalette(dark);
    QLineEdit edit;
    edit.resize(120, 24);
    edit.setText(QStringLiteral("123456"));
    edit.show();
    QVERIFY(QTest::qWaitForWindowExposed(&edit));
    int value = 0;
    for (const bool valid : {false, true}) {
        QCOMPARE(ValidateFieldInt(&edit, valid ? 1 : 1000000, 9999999, value), valid);
        QCOMPARE(FieldColor(&edit), valid ? clWhite : clYellow);
        QVERIFY(qGray(edit.palette().color(QPalette::Text).rgb()) < 64);
        // Drawn: pixels of dark text on the cue.
        const QImage img = edit.grab().toImage();
        int darkPixels = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) darkPixels += qGray(img.pixel(x, y)) < 90;
        QVERIFY2(darkPixels > 20, qPrintable(QString::number(darkPixels)));
    }
    QApplication::setPalette(saved);
}

namespace {
class TCountingWindow : public QWidget {
public:
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++Paints; }
};
} // namespace

// A window shown while its painting is held back (the program's first model is read before its
// window ever painted) is painted as the pause ends, not at some later change: until then it
// shows nothing, black under X.
void TestGenProc::windowPaintedWhenPauseEnds() {
    TCountingWindow w;
    w.resize(200, 100);
    {
        TPaintPause pause;
        pause.Add(&w);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCoreApplication::processEvents();
        QCOMPARE(w.Paints, 0);
    }
    QVERIFY(w.updatesEnabled());
    QVERIFY(w.Paints >= 1);
    // A hidden window is not painted by the end of a pause.
    TCountingWindow hidden;
    { TPaintPause pause; pause.Add(&hidden); }
    QCOMPARE(hidden.Paints, 0);
}

QTEST_MAIN(TestGenProc)
#include "tst_GenProc.moc"
