// The time bar: a moment shown paints the page (overlay, print and clipboard picture) with the
// statuses of then and the mark while the live objects keep theirs; stepping to the next and
// previous change of the whole model and of the selected node lands on the logged moments;
// playing moves forward; "Now" and hiding the bar leave nothing of the past behind.
#include "core/U_GenProc.h"
#include "gui/editor/U_TimeBar.h"
#include "history/LogFixture.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/ModelTestEnv.h"
#include "model/U_Balloon.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/tree/U_TreeView.h"
#include "platform/P_Drag.h"

#include <QComboBox>
#include <QMenu>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

namespace {
TNode* NodeOn(TFormView* view, TSegment* segment, const QString& name, int x, const QString& ip) {
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), x, 120, 32, 32, name, view, false);
    static_cast<TFrameImage*>(node->Control)->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(segment->Control, QPoint(x - 10, 1));
    Drag::Drop(segment->Control, QPoint(x - 10, 1));
    if (node->Interfaces.size() != 1) return nullptr;
    dynamic_cast<TNodeInt*>(node->Interfaces[0])->SetIpAddress(ip);
    return node;
}
// The tree's index of an object's item.
QModelIndex TreeIndex(const QAbstractItemModel* m, const void* object, const QModelIndex& parent = {}) {
    for (int r = 0; r < m->rowCount(parent); ++r) {
        const QModelIndex i = m->index(r, 0, parent);
        if (i.data(Qt::UserRole).value<void*>() == object) return i;
        if (const QModelIndex found = TreeIndex(m, object, i); found.isValid()) return found;
    }
    return {};
}
TServiceToMonitor* PingOf(TNode* node) { return dynamic_cast<TNodeInt*>(node->Interfaces[0])->ServicesToMonitor.at(0); }
// How many pixels of the colour the label's place holds (offset: where the page's origin lies).
int PixelsOf(const QImage& image, const TNode* node, const QColor& colour, QPoint offset = QPoint()) {
    const QRect place = QRect(node->Balloon->pos(), node->Balloon->size()).translated(offset);
    int n = 0;
    for (int y = place.top(); y <= place.bottom(); ++y)
        for (int x = place.left(); x <= place.right(); ++x) n += image.pixelColor(x, y) == colour;
    return n;
}
} // namespace

class tst_TimeBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void momentsStepsAndNow();
};

void tst_TimeBar::momentsStepsAndNow() {
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    QDateTime now(QDate(2026, 12, 23), QTime(9, 0));
    Clock::SetNowSource([&] { return now; });
    ModelTestEnv env;
    App->DefaultInterface->Settings->SelectedServices.Clear();
    App->DefaultInterface->Settings->SelectedServices.Add(ServicesList->Icmp());
    QSplitter splitter;
    auto* area = new QStackedWidget(&splitter);
    splitter.addWidget(area);
    QMenu menu;
    TFormView* office = env.NewView(QStringLiteral("Office"));
    area->addWidget(office);
    area->setCurrentWidget(office);
    auto* segment = new TSegment(60, 300, 700, 4, office, QStringLiteral("segment"), false);
    TNode* alpha = NodeOn(office, segment, QStringLiteral("Alpha"), 100, QStringLiteral("127.0.0.1"));
    TNode* beta = NodeOn(office, segment, QStringLiteral("Beta"), 300, QStringLiteral("127.0.0.2"));
    QVERIFY(alpha && beta);
    for (TNode* n : {alpha, beta}) {
        PingOf(n)->Status = DOWN;
        dynamic_cast<TNodeInt*>(n->Interfaces[0])->ShowStatus();
    }
    const TLogService a = LogServiceOf(PingOf(alpha)), b = LogServiceOf(PingOf(beta));
    const QString name = App->ModelsDir + QStringLiteral("Bar.log");
    QVERIFY(WriteLog(name, {Rec(a, UNKNOWN, UP, Day(2026, 12, 22, 10)), Rec(b, UNKNOWN, UP, Day(2026, 12, 22, 10)),
                            Rec(b, UP, LATE, Day(2026, 12, 22, 11)), Rec(a, UP, DOWN, Day(2026, 12, 22, 12)),
                            Rec(b, LATE, DOWN, Day(2026, 12, 22, 12, 30))}));
    TLogIndex index;
    index.Start(name);
    QVERIFY(index.CatchUp(10000));
    LogIndex = &index;
    TTimeBar* bar = InstallTimeBar(&splitter, area, &menu);
    splitter.resize(1000, 700);
    splitter.show();
    QVERIFY(bar->isHidden());
    menu.findChild<QAction*>(QStringLiteral("MM_TimeBar"))->trigger();
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->Past());

    bar->ShowMoment(Day(2026, 12, 22, 11, 30));
    QVERIFY(bar->Past());
    QVERIFY(bar->Overlay->isVisible());
    QImage page = office->PageImage(); // what print and the clipboard take
    QVERIFY(PixelsOf(page, alpha, StatusColor(UP)) > 3);
    QVERIFY(PixelsOf(page, beta, StatusColor(LATE)) > 3);
    // The network tree shows the moment's bullets; its items keep the live states.
    QVERIFY(NetworkTree() && bar->TreeDelegate());
    const QModelIndex alphaItem = TreeIndex(NetworkTree()->model(), alpha), betaItem = TreeIndex(NetworkTree()->model(), beta);
    const QModelIndex officeItem = TreeIndex(NetworkTree()->model(), office);
    QVERIFY(alphaItem.isValid() && betaItem.isValid() && officeItem.isValid());
    QCOMPARE(bar->TreeDelegate()->ShownState(alphaItem), UP + 1);
    QCOMPARE(bar->TreeDelegate()->ShownState(betaItem), LATE + 1);
    QCOMPARE(bar->TreeDelegate()->ShownState(officeItem), LATE + 1);
    QCOMPARE(StateIndex(TreeItem(alpha)), DOWN + 1);
    // A node drawn while the past is shown: the log knows nothing of it then.
    TNode* gamma = NodeOn(office, segment, QStringLiteral("Gamma"), 500, QStringLiteral("127.0.0.3"));
    QVERIFY(gamma);
    PingOf(gamma)->Status = UP;
    dynamic_cast<TNodeInt*>(gamma->Interfaces[0])->ShowStatus();
    QCOMPARE(StateIndex(TreeItem(gamma)), UP + 1);
    QTRY_COMPARE_WITH_TIMEOUT(bar->TreeDelegate()->ShownState(TreeIndex(NetworkTree()->model(), gamma)), UNKNOWN + 1, 10000);
    QVERIFY(PixelsOf(office->PageImage(), gamma, StatusColor(UNKNOWN)) > 3);
    QCOMPARE(PixelsOf(office->PageImage(), gamma, StatusColor(UP)), 0);
    QCOMPARE(alpha->Status, int(DOWN)); // the live model is untouched
    QCOMPARE(alpha->Balloon->FontColor(), StatusColor(DOWN));
    // The overlay shows the same colours, with the mark in view.
    const QImage overlay = bar->Overlay->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin(office->HorzPosition(), office->VertPosition());
    QVERIFY(PixelsOf(overlay, alpha, StatusColor(UP), origin) > 3);
    QVERIFY(PixelsOf(overlay, beta, StatusColor(LATE), origin) > 3);
    QCOMPARE(PixelsOf(overlay, alpha, StatusColor(DOWN), origin), 0);
    const QColor markBox = overlay.pixelColor(overlay.width() - 20, 14);
    QVERIFY2(markBox.red() > 230 && markBox.green() > 230 && markBox.blue() < 225, qPrintable(markBox.name()));

    // Steps over the whole model, then over the selected node only.
    QVERIFY(bar->StepChange(true));
    QCOMPARE(DateTimeToStr(bar->Moment()), QStringLiteral("22 Dec 2026 12:00:00"));
    QVERIFY(bar->StepChange(true));
    QCOMPARE(DateTimeToStr(bar->Moment()), QStringLiteral("22 Dec 2026 12:30:00"));
    QVERIFY(!bar->StepChange(true));
    QVERIFY(bar->StepChange(false));
    QCOMPARE(DateTimeToStr(bar->Moment()), QStringLiteral("22 Dec 2026 12:00:00"));
    TNode::ClassVar().Selected = beta;
    bar->CB_Scope->setCurrentIndex(1);
    QVERIFY(bar->StepChange(false));
    QCOMPARE(DateTimeToStr(bar->Moment()), QStringLiteral("22 Dec 2026 11:00:00"));
    QVERIFY(bar->StepChange(false));
    QCOMPARE(DateTimeToStr(bar->Moment()), QStringLiteral("22 Dec 2026 10:00:00"));
    QVERIFY(!bar->StepChange(false));
    page = office->PageImage();
    QVERIFY(PixelsOf(page, beta, StatusColor(UP)) > 3);

    // Play moves the moment on (an hour of log per second at 3600x).
    const TDateTime before = bar->Moment();
    bar->SetSpeed(3600);
    bar->SetPlaying(true);
    QTRY_VERIFY_WITH_TIMEOUT(bar->Moment() > before, 10000);
    bar->SetPlaying(false);

    // Now: the live colours on every picture again.
    bar->GoNow();
    QVERIFY(!bar->Past());
    QVERIFY(!bar->Overlay->isVisible());
    QVERIFY(PaintMoment == nullptr);
    QCOMPARE(bar->TreeDelegate()->ShownState(alphaItem), DOWN + 1);
    page = office->PageImage();
    QVERIFY(PixelsOf(page, alpha, StatusColor(DOWN)) > 3);

    // Hiding the bar from a past moment returns to now as well.
    bar->ShowMoment(Day(2026, 12, 22, 10, 30));
    QVERIFY(PaintMoment != nullptr);
    menu.findChild<QAction*>(QStringLiteral("MM_TimeBar"))->trigger();
    QVERIFY(bar->isHidden());
    QVERIFY(PaintMoment == nullptr);
    QVERIFY(!bar->Past());
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS")) {
        bar->show();
        bar->ShowMoment(Day(2026, 12, 22, 11, 30));
        splitter.grab().save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/timebar-offscreen.png");
    }
    TNode::ClassVar().Selected = nullptr;
    delete bar;
    LogIndex = nullptr;
    Clock::SetNowSource(nullptr);
}

QTEST_MAIN(tst_TimeBar)
#include "tst_TimeBar.moc"
