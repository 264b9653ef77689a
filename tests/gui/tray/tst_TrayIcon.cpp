// The tray icon: the picture it shows before the model's first status change, and the way a
// double click with any button brings the minimised window back as it was, on the screen.
#include "gui/tray/U_TrayIcon.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QtTest>

class tst_TrayIcon : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void iconBeforeFirstStatus();
    void restore_data();
    void restore();
    void restoredFrameOnScreen();
};

void tst_TrayIcon::iconBeforeFirstStatus() {
    // Nothing has set the application icon yet: the model's status has never changed.
    QVERIFY(QApplication::windowIcon().isNull());
    TestEnv env;
    TTrayIcon tray(nullptr, nullptr);
    const QImage img = tray.Icon().pixmap(32, 32).toImage();
    QVERIFY(!img.isNull());
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 128) ++opaque;
    QVERIFY2(opaque > 40, qPrintable(QString::number(opaque)));
}

void tst_TrayIcon::restore_data() {
    QTest::addColumn<QList<int>>("reasons"); // activation reasons, one per entry
    QTest::addColumn<QList<int>>("times");   // milliseconds of each
    QTest::addColumn<bool>("restored");
    const int ctx = QSystemTrayIcon::Context, mid = QSystemTrayIcon::MiddleClick, left = QSystemTrayIcon::Trigger;
    const int dbl = QSystemTrayIcon::DoubleClick;
    QTest::newRow("left double click") << QList<int>{left, dbl} << QList<int>{1000, 1100} << true;
    QTest::newRow("right double click") << QList<int>{ctx, ctx} << QList<int>{1000, 1100} << true;
    QTest::newRow("middle double click") << QList<int>{mid, mid} << QList<int>{1000, 1100} << true;
    QTest::newRow("right clicks far apart") << QList<int>{ctx, ctx} << QList<int>{1000, 9000} << false;
    QTest::newRow("right then middle") << QList<int>{ctx, mid} << QList<int>{1000, 1100} << false;
    QTest::newRow("single right click") << QList<int>{ctx} << QList<int>{1000} << false;
    QTest::newRow("two left clicks") << QList<int>{left, left} << QList<int>{1000, 1100} << false;
}

void tst_TrayIcon::restore() {
    QFETCH(QList<int>, reasons);
    QFETCH(QList<int>, times);
    QFETCH(bool, restored);
    TestEnv env;
    QWidget window;
    TTrayIcon tray(nullptr, &window);
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(Qt::WindowMinimized);
    QVERIFY(window.isMinimized());
    for (int k = 0; k < reasons.size(); ++k)
        tray.Activated(QSystemTrayIcon::ActivationReason(reasons[k]), times[k]);
    QCOMPARE(window.isMinimized(), !restored);
    if (restored) {
        // Back as it was before: maximised.
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        QVERIFY(window.isVisible());
    }
}

void tst_TrayIcon::restoredFrameOnScreen() {
    TestEnv env;
    QWidget window;
    TTrayIcon tray(nullptr, &window);
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // A normal window whose top lies above the screen, as one placed to fill the screen
    // under a window manager that then adds a title bar.
    window.setGeometry(avail.left() + 10, avail.top() - 60, 400, avail.height() + 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.setWindowState(Qt::WindowMinimized);
    tray.DblClick();
    QVERIFY(!window.isMinimized());
    QVERIFY(!(window.windowState() & Qt::WindowMaximized));
    QVERIFY2(avail.contains(window.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.frameGeometry().x()).arg(window.frameGeometry().y())
                            .arg(window.frameGeometry().width()).arg(window.frameGeometry().height())));
    QCOMPARE(window.geometry().left(), avail.left() + 10);
}

QTEST_MAIN(tst_TrayIcon)
#include "tst_TrayIcon.moc"
