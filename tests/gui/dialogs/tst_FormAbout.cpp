// The About window: name, version, icon and help lines, shown modally 200 pixels right of and
// below its owner's top-left corner.
#include "support/TestEnv.h"

#include "core/U_App.h"
#include "gui/dialogs/U_FormAbout.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

// Opens the About window over a shown owner and inspects it from a zero-delay timer, because
// exec() does not return until the window has closed. Each test queues its callback before it
// calls exec(); the callback runs inside the nested event loop and also sees to it that the window
// closes. What it finds is kept in locals of the test, which are checked after exec() returns.
class tst_FormAbout : public QObject {
    Q_OBJECT
private slots:
    void shownModally();
    void enterCloses();
};

void tst_FormAbout::shownModally() {
    TestEnv env;
    QWidget owner;
    owner.setGeometry(50, 60, 500, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    auto* w = new TFormAbout(&owner);
    bool checked = false;
    QImage image;
    // The checks run while the window is up; it is closed whatever they find.
    const auto check = [&] {
        // Set before the checks: a failing QVERIFY returns from this lambda only, so the flag
        // proves that the checks ran, not that they passed.
        checked = true;
        QVERIFY(w->isVisible());
        QVERIFY(w->isModal());
        QCOMPARE(w->windowTitle(), QStringLiteral("About Nyvora"));
        QVERIFY(w->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(w->windowFlags() & Qt::WindowCloseButtonHint);
        QCOMPARE(w->L_Name->text(), QStringLiteral("Nyvora"));
        QCOMPARE(w->L_Name->font().family(), QStringLiteral("Arial"));
        QVERIFY(w->L_Name->font().bold());
        QCOMPARE(w->L_Name->font().pixelSize(), 48);
        QCOMPARE(w->L_Version->text(), QStringLiteral("Version 1.5"));
        QVERIFY(!w->I_Icon->pixmap().isNull());
        QStringList texts;
        for (QLabel* l : w->findChildren<QLabel*>()) texts << l->text();
        QVERIFY(texts.contains(QStringLiteral("Help  : activate the Hints (Help|Hints) or")));
        QVERIFY(texts.contains(QStringLiteral("load the sample1.mdl file")));
        // Measured from the owner's frame, not its client area: an owner standing at (50, 60)
        // without a frame puts the window at (250, 260).
        QCOMPARE(w->pos(), owner.frameGeometry().topLeft() + QPoint(200, 200));
        QVERIFY(w->width() >= w->minimumSizeHint().width() && w->height() >= w->minimumSizeHint().height());
        image = w->grab().toImage();
    };
    QTimer::singleShot(0, w, [&] {
        check();
        w->accept();
    });
    w->exec();
    QVERIFY(checked);
    QVERIFY(!w->isVisible());
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    if (!dir.isEmpty()) image.save(dir + QStringLiteral("/About.png"));
    delete w;
    QCOMPARE(env.BugLines(), QStringList());
}

// Nothing to confirm in the window: Enter closes it, as Escape does.
void tst_FormAbout::enterCloses() {
    TestEnv env;
    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        auto* w = new TFormAbout(&owner);
        bool closedByKey = false;
        QTimer::singleShot(0, w, [&] {
            QTest::keyClick(w, key);
            closedByKey = !w->isVisible();
            // If the key did nothing, this still ends exec(), so the test fails on closedByKey
            // instead of hanging.
            if (!closedByKey) w->reject();
        });
        w->exec();
        QVERIFY(closedByKey);
        delete w;
    }
}

QTEST_MAIN(tst_FormAbout)
#include "tst_FormAbout.moc"
