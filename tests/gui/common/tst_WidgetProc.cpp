#include "gui/common/U_WidgetProc.h"
#include "gui/views/U_ViewControls.h"
#include "core/U_App.h"
#include "core/U_Guard.h"
#include "support/Ip6Texts.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>
#include <QtTest>

class TestWidgetProc : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validateFieldInt_data();
    void validateFieldInt();
    void validateFieldHostIp_data();
    void validateFieldHostIp();
    void cueTextContrasts();
    void validateFieldsDateTime();
    void windowPaintedWhenPauseEnds();
    void modelWindowsHeldOnlyWithWindows();
};

void TestWidgetProc::validateFieldInt_data() {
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

void TestWidgetProc::validateFieldInt() {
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

void TestWidgetProc::validateFieldHostIp_data() { AddIp6TextRows(); }

void TestWidgetProc::validateFieldHostIp() {
    QFETCH(QString, text);
    QFETCH(QString, canonical);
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

// The yellow and white cues carry a dark text under a theme whose text is light.
void TestWidgetProc::cueTextContrasts() {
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

void TestWidgetProc::validateFieldsDateTime() {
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
void TestWidgetProc::windowPaintedWhenPauseEnds() {
    TCountingWindow w;
    w.resize(200, 100);
    {
        TWidgetPaintPause pause;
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
    { TWidgetPaintPause pause; pause.Add(&hidden); }
    QCOMPARE(hidden.Paints, 0);
}

// The model's code holds painting through core's pause: with the window layer's holder the main
// window, the view area and a view's own window wait, and all of them paint again after; without
// a holder (no windows) nothing is touched.
void TestWidgetProc::modelWindowsHeldOnlyWithWindows() {
    TestEnv env;
    QWidget main;
    auto* area = new QStackedWidget(&main);
    QWidget view;
    App->MainWindow = &main;
    Views::SetArea(area);
    for (const bool holder : {false, true}) {
        App->Painting = holder ? WidgetPaintHolder() : nullptr;
        {
            TPaintPause pause;
            pause.AddModelWindows();
            pause.Add(&view);
            QCOMPARE(main.updatesEnabled(), !holder);
            QCOMPARE(area->updatesEnabled(), !holder);
            QCOMPARE(view.updatesEnabled(), !holder);
            {
                // A second pause inside the first leaves the windows to the outer one.
                TPaintPause inner;
                inner.AddModelWindows();
            }
            QCOMPARE(main.updatesEnabled(), !holder);
        }
        QVERIFY(main.updatesEnabled());
        QVERIFY(area->updatesEnabled());
        QVERIFY(view.updatesEnabled());
    }
    App->Painting = nullptr;
}

QTEST_MAIN(TestWidgetProc)
#include "tst_WidgetProc.moc"
