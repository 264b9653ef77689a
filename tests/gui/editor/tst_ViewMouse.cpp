// Mouse presses on the empty part of a network page reach the view itself: a right press opens
// the network menu, a left press selects the view.
#include "gui/views/U_ViewControls.h"
#include "core/U_Dialogs.h"
#include "gui/editor/U_PopupMenus.h"
#include "model/ModelTestEnv.h"

#include <QMenu>
#include <QtTest>

class TestViewMouse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void pressesReachTheView();
};

void TestViewMouse::pressesReachTheView() {
    ModelTestEnv env;
    TFormView* first = ModelTestEnv::NewView(QStringLiteral("First"));
    TFormView* second = ModelTestEnv::NewView(QStringLiteral("Second"));
    Views::Widget(first)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(first)));
    QCOMPARE(TFormView::GetSelected(), second);
    TPopupMenus* menus = PopupMenus(); // the editor's menus, which the model's objects open
    LastPopupMenu = nullptr;
    QTest::mousePress(Views::Widget(first)->viewport(), Qt::RightButton, {}, QPoint(400, 500));
    QCOMPARE(LastPopupMenu, menus->PopupMenu2);
    QCOMPARE(PopupPoint, QPoint(400, 500));
    QTest::mousePress(Views::Widget(first)->viewport(), Qt::LeftButton, {}, QPoint(420, 520));
    QCOMPARE(TFormView::GetSelected(), first);
}

QTEST_MAIN(TestViewMouse)
#include "tst_ViewMouse.moc"
