// The time bar: a moment shown paints the page (overlay, print and clipboard picture) with the
// statuses of then and the mark while the live objects keep theirs; stepping to the next and
// previous change of the whole model and of the selected node lands on the logged moments;
// playing moves forward; "Now" and hiding the bar leave nothing of the past behind.
#include "core/U_GenProc.h"
#include "gui/editor/U_PopupMenus.h"
#include "gui/editor/U_StatusBar.h"
#include "gui/editor/U_TimeBar.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/LogFixture.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "model/ModelTestEnv.h"
#include "model/U_Balloon.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/tree/U_TreeView.h"
#include "gui/views/P_Drag.h"

#include <QClipboard>
#include <QComboBox>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QSplitter>
#include <QStackedWidget>
#include <QtTest>
#include <memory>

namespace {
TNode* NodeOn(TFormView* view, TSegment* segment, const QString& name, int x, const QString& ip) {
    auto* node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), x, 120, 32, 32, name, view, false);
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(x - 10, 1));
    Drag::Drop(Views::Control(segment), QPoint(x - 10, 1));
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
// A main window with the view area, a status bar, the time bar with its menu item and button, and
// a log of Alpha and Beta (Gamma never logged).
struct TBarFixture {
    QDateTime Now{QDate(2026, 12, 23), QTime(9, 0)};
    std::unique_ptr<ModelTestEnv> Env;
    QMainWindow Window;
    QSplitter* Splitter = nullptr;
    QStackedWidget* Area = nullptr;
    QMenu* Menu = nullptr;
    ClStatusBar* Status = nullptr;
    TFormView* Office = nullptr;
    TSegment *Lan = nullptr, *Empty = nullptr;
    TNode *Alpha = nullptr, *Beta = nullptr, *Gamma = nullptr;
    std::unique_ptr<TLogIndex> Index;
    TTimeBar* Bar = nullptr;

    bool Make() {
        QLocale::setDefault(QLocale::c());
        ResetDateTimeFormat();
        Clock::SetNowSource([this] { return Now; });
        Env = std::make_unique<ModelTestEnv>();
        App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
        App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
        auto* central = new QWidget(&Window);
        auto* column = new QVBoxLayout(central);
        Splitter = new QSplitter(central);
        Area = new QStackedWidget(Splitter);
        Splitter->addWidget(Area);
        column->addWidget(Splitter, 1);
        Status = new ClStatusBar(central);
        Status->ConnectEvents();
        column->addWidget(Status);
        Window.setCentralWidget(central);
        Menu = Window.menuBar()->addMenu(QStringLiteral("&Reports"));
        Office = Env->NewView(QStringLiteral("Office"));
        Area->addWidget(Views::Widget(Office));
        Area->setCurrentWidget(Views::Widget(Office));
        Lan = new TSegment(60, 300, 700, 4, Office, QStringLiteral("lan"), false);
        Empty = new TSegment(60, 600, 700, 4, Office, QStringLiteral("empty"), false);
        Alpha = NodeOn(Office, Lan, QStringLiteral("Alpha"), 100, QStringLiteral("127.0.0.1"));
        Beta = NodeOn(Office, Lan, QStringLiteral("Beta"), 300, QStringLiteral("127.0.0.2"));
        // Gamma sits low on the page, where only a scrolled view shows it.
        Gamma = NodeOn(Office, Lan, QStringLiteral("Gamma"), 500, QStringLiteral("127.0.0.3"));
        if (!Alpha || !Beta || !Gamma) return false;
        Gamma->SetPlace(Gamma->Place().translated(0, 900 - Gamma->Place().y()));
        Gamma->Balloon->Draww();
        for (TNode* n : {Alpha, Beta, Gamma}) {
            PingOf(n)->Status = DOWN;
            dynamic_cast<TNodeInt*>(n->Interfaces[0])->ShowStatus();
        }
        const TLogService a = LogServiceOf(PingOf(Alpha)), b = LogServiceOf(PingOf(Beta));
        const TLogService g = LogServiceOf(PingOf(Gamma));
        const QString name = App->ModelsDir + QStringLiteral("Bar.log");
        if (!WriteLog(name, {Rec(a, UNKNOWN, UP, Day(2026, 12, 22, 10)), Rec(b, UNKNOWN, UP, Day(2026, 12, 22, 10)),
                             Rec(g, UNKNOWN, LATE, Day(2026, 12, 22, 10)), Rec(b, UP, LATE, Day(2026, 12, 22, 11)),
                             Rec(a, UP, DOWN, Day(2026, 12, 22, 12)), Rec(g, LATE, UP, Day(2026, 12, 22, 12)),
                             Rec(b, LATE, DOWN, Day(2026, 12, 22, 12, 30)), Rec(a, DOWN, UNKNOWN, Day(2026, 12, 22, 13)),
                             Rec(b, DOWN, UNKNOWN, Day(2026, 12, 22, 13)), Rec(g, UP, UNKNOWN, Day(2026, 12, 22, 13))}))
            return false;
        Index = std::make_unique<TLogIndex>();
        Index->Start(name);
        if (!Index->CatchUp(10000)) return false;
        Bar = InstallTimeBar(Index.get(), Splitter, Area, Menu, Window.menuBar());
        Bar->StatusBar = Status;
        Window.resize(1000, 760);
        Window.show();
        return QTest::qWaitForWindowExposed(&Window);
    }
    ~TBarFixture() {
        TNode::ClassVar().Selected = nullptr;
        TServiceToMonitor::ClassVar().Selected = nullptr;
        delete Bar;
        // The views go with the model (which parks the selection frame's handles), not with the window.
        for (TFormView* v : TFormView::ClassVar().List) Views::Widget(v)->setParent(nullptr);
        Clock::SetNowSource(nullptr);
    }
};

// The colour most pixels of r hold in the image.
QColor MostOf(const QImage& image, const QRect& r) {
    QHash<QRgb, int> n;
    for (int y = std::max(0, r.top()); y <= std::min(image.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(image.width() - 1, r.right()); ++x) ++n[image.pixel(x, y)];
    QRgb best = 0;
    int most = -1;
    for (auto it = n.constBegin(); it != n.constEnd(); ++it)
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    return QColor(best);
}
} // namespace

class tst_TimeBar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Before momentsStepsAndNow, whose window takes its views with it.
    void statusBar_data();
    void statusBar();
    void overlayInPlacesEqualsWhole();
    void button();
    void momentsStepsAndNow();
};

void tst_TimeBar::momentsStepsAndNow() {
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    QDateTime now(QDate(2026, 12, 23), QTime(9, 0));
    Clock::SetNowSource([&] { return now; });
    ModelTestEnv env;
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    QSplitter splitter;
    auto* area = new QStackedWidget(&splitter);
    splitter.addWidget(area);
    QMenu menu;
    TFormView* office = env.NewView(QStringLiteral("Office"));
    area->addWidget(Views::Widget(office));
    area->setCurrentWidget(Views::Widget(office));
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
    TTimeBar* bar = InstallTimeBar(&index, &splitter, area, &menu);
    splitter.resize(1000, 700);
    splitter.show();
    QVERIFY(bar->isHidden());
    menu.findChild<QAction*>(QStringLiteral("MM_TimeBar"))->trigger();
    QVERIFY(bar->isVisible());
    QVERIFY(!bar->Past());

    bar->ShowMoment(Day(2026, 12, 22, 11, 30));
    QVERIFY(bar->Past());
    QVERIFY(bar->Overlay->isVisible());
    QImage page = office->PageImage(bar->PictureMoment()); // what print and the clipboard take
    QVERIFY(PixelsOf(page, alpha, StatusColor(UP)) > 3);
    QVERIFY(PixelsOf(page, beta, StatusColor(LATE)) > 3);
    // The network menu's copy takes the moment the bar shows, not the live colours.
    PopupMenus()->TimeBar = bar;
    TFormView::ClassVar().Selected = office;
    PopupMenus()->PU_CopyToClipBoard->trigger();
    const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(copied, page);
    QVERIFY(PixelsOf(copied, alpha, StatusColor(UP)) > 3);
    QCOMPARE(PixelsOf(copied, alpha, StatusColor(DOWN)), 0);
    TFormView::ClassVar().Selected = nullptr;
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
    QVERIFY(PixelsOf(office->PageImage(bar->PictureMoment()), gamma, StatusColor(UNKNOWN)) > 3);
    QCOMPARE(PixelsOf(office->PageImage(bar->PictureMoment()), gamma, StatusColor(UP)), 0);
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
    page = office->PageImage(bar->PictureMoment());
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
    QVERIFY(bar->PictureMoment() == nullptr);
    QCOMPARE(bar->TreeDelegate()->ShownState(alphaItem), DOWN + 1);
    page = office->PageImage(bar->PictureMoment());
    QVERIFY(PixelsOf(page, alpha, StatusColor(DOWN)) > 3);

    // Hiding the bar from a past moment returns to now as well.
    bar->ShowMoment(Day(2026, 12, 22, 10, 30));
    QVERIFY(bar->PictureMoment() != nullptr);
    menu.findChild<QAction*>(QStringLiteral("MM_TimeBar"))->trigger();
    QVERIFY(bar->isHidden());
    QVERIFY(bar->PictureMoment() == nullptr);
    QVERIFY(!bar->Past());
    if (!qEnvironmentVariableIsEmpty("NYVORA_KEEP_SCREENSHOTS")) {
        bar->show();
        bar->ShowMoment(Day(2026, 12, 22, 11, 30));
        splitter.grab().save(qEnvironmentVariable("NYVORA_KEEP_SCREENSHOTS") + "/timebar-offscreen.png");
    }
    TNode::ClassVar().Selected = nullptr;
    delete bar;
    Clock::SetNowSource(nullptr);
}

void tst_TimeBar::statusBar_data() {
    QTest::addColumn<TDateTime>("at");
    QTest::addColumn<QStringList>("panels");
    const QString beta = QStringLiteral("Interface:127.0.0.2    Service: Ping    Node: Beta    Network: Office    Status: ");
    QTest::newRow("first records") << Day(2026, 12, 22, 10, 30)
                                   << QStringList{"as of 22 Dec 2026 10:30:00", "UP 2  LATE 1", "DOWN 0  UNKNOWN 0",
                                                  beta + "UP since 22 Dec 2026 10:00:00"};
    QTest::newRow("beta late") << Day(2026, 12, 22, 11, 15)
                               << QStringList{"as of 22 Dec 2026 11:15:00", "UP 1  LATE 2", "DOWN 0  UNKNOWN 0",
                                              beta + "LATE since 22 Dec 2026 11:00:00"};
    QTest::newRow("two down") << Day(2026, 12, 22, 12, 45)
                              << QStringList{"as of 22 Dec 2026 12:45:00", "UP 1  LATE 0", "DOWN 2  UNKNOWN 0",
                                             beta + "DOWN since 22 Dec 2026 12:30:00"};
    QTest::newRow("closed") << Day(2026, 12, 22, 14)
                            << QStringList{"as of 22 Dec 2026 14:00:00", "UP 0  LATE 0", "DOWN 0  UNKNOWN 3", beta + "UNKNOWN"};
}

void tst_TimeBar::statusBar() {
    QFETCH(TDateTime, at);
    QFETCH(QStringList, panels);
    TBarFixture f;
    QVERIFY(f.Make());
    TServiceToMonitor::ClassVar().Selected = PingOf(f.Beta);
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Sent Request to 127.0.0.1"), 0);
    Q_EMIT ModelEvents()->DisplayActive();
    const QString live3 = QStringLiteral("Interface:127.0.0.2    Service: Ping    Node: Beta    Network: Office");
    QCOMPARE(f.Status->PanelText(3), live3);
    f.Bar->show();
    f.Bar->ShowMoment(at);
    QVERIFY(f.Status->ShowsMoment());
    const auto shown = [&] {
        QStringList t;
        for (int i = 0; i < ClStatusBar::PanelCount; ++i) t << f.Status->PanelText(i);
        return t;
    };
    QCOMPARE(shown(), panels);
    // Monitoring goes on: what it writes meanwhile waits for the return to live.
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Timeout on 127.0.0.2"), 2);
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Got Reply from 127.0.0.1"), 1);
    QCOMPARE(shown(), panels);
    // Another service selected meanwhile: its status then.
    TServiceToMonitor::ClassVar().Selected = PingOf(f.Gamma);
    Q_EMIT ModelEvents()->DisplayActive();
    QVERIFY2(f.Status->PanelText(3).startsWith(QStringLiteral("Interface:127.0.0.3    Service: Ping    Node: Gamma    Network: Office    Status: ")),
             qPrintable(f.Status->PanelText(3)));
    QCOMPARE(f.Status->PanelText(0), panels[0]);
    // Now: the live texts, the latest of each panel.
    f.Bar->B_Now->click();
    QVERIFY(!f.Status->ShowsMoment());
    QCOMPARE(shown(), (QStringList{"Sent Request to 127.0.0.1", "Got Reply from 127.0.0.1", "Timeout on 127.0.0.2",
                                   "Interface:127.0.0.3    Service: Ping    Node: Gamma    Network: Office"}));
    Q_EMIT ModelEvents()->StatusDisplay(QStringLiteral("Sent Request to 127.0.0.3"), 0);
    QCOMPARE(f.Status->PanelText(0), QStringLiteral("Sent Request to 127.0.0.3"));
}

void tst_TimeBar::overlayInPlacesEqualsWhole() {
    // Playing redraws only the labels and bars whose colours changed; the overlay must then be
    // what drawing it whole gives, also with the view scrolled.
    TBarFixture f;
    QVERIFY(f.Make());
    f.Bar->show();
    QTRY_VERIFY(Views::Widget(f.Office)->viewport()->isVisible());
    QVERIFY(Views::Widget(f.Office)->verticalScrollBar()->maximum() >= 400);
    const QList<TDateTime> path = {Day(2026, 12, 22, 10, 30), Day(2026, 12, 22, 11, 15), Day(2026, 12, 22, 12, 10),
                                   Day(2026, 12, 22, 12, 45), Day(2026, 12, 22, 11, 5), Day(2026, 12, 22, 14),
                                   Day(2026, 12, 22, 10, 1)};
    struct TExpect {
        int Alpha, Beta, Gamma, Lan;
    };
    const QList<TExpect> expected = {{UP, UP, LATE, LATE},    {UP, LATE, LATE, LATE},
                                     {DOWN, LATE, UP, DOWN},  {DOWN, DOWN, UP, DOWN},
                                     {UP, LATE, LATE, LATE},  {UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN},
                                     {UP, UP, LATE, LATE}};
    const auto grab = [&] { return f.Bar->Overlay->grab().toImage().convertToFormat(QImage::Format_RGB32); };
    // The status colour of a label's text; black only where no other colour is (lines cross labels).
    const auto labelInk = [&](const QImage& image, const TNode* n) {
        int count[4] = {};
        const QRect r = n->Balloon->geometry().intersected(image.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                for (int st : {DOWN, LATE, UP, UNKNOWN}) count[st] += image.pixelColor(x, y) == StatusColor(st);
        const int best = int(std::max_element(count, count + 3) - count);
        return count[best] >= 3 ? StatusColor(best) : count[UNKNOWN] >= 3 ? StatusColor(UNKNOWN) : QColor();
    };
    for (int scrolled : {0, 1}) {
        if (scrolled) {
            Views::Widget(f.Office)->verticalScrollBar()->setValue(400);
            QCoreApplication::processEvents();
        }
        for (int k = 0; k < path.size(); ++k) {
            f.Bar->ShowMoment(path[k]);
            QCoreApplication::processEvents();
            const QImage inPlaces = grab();
            const QByteArray where = DateTimeToStr(path[k]).toUtf8() + (scrolled ? " scrolled" : "");
            // What is in view: Alpha, Beta and the segment at the top, Gamma low on the page.
            const QRect lan = Views::Control(f.Lan)->geometry();
            if (!scrolled) {
                QVERIFY2(labelInk(inPlaces, f.Alpha) == StatusColor(expected[k].Alpha), where);
                QVERIFY2(labelInk(inPlaces, f.Beta) == StatusColor(expected[k].Beta), where);
                QVERIFY2(MostOf(inPlaces, lan) == StatusColor(expected[k].Lan), where);
            } else {
                QVERIFY2(labelInk(inPlaces, f.Gamma) == StatusColor(expected[k].Gamma), where);
            }
            // A segment without connections has no status: UNKNOWN, at every moment.
            QVERIFY2(MostOf(inPlaces, Views::Control(f.Empty)->geometry()) == StatusColor(UNKNOWN), where);
            // The print and clipboard picture carries the same bar colours.
            const QImage page = f.Office->PageImage(f.Bar->PictureMoment());
            QVERIFY2(MostOf(page, lan.translated(0, f.Office->VertPosition())) == StatusColor(expected[k].Lan), where);
            // Drawn whole after a return to now: the same pixels.
            f.Bar->GoNow();
            f.Bar->ShowMoment(path[k]);
            QCoreApplication::processEvents();
            QVERIFY2(grab() == inPlaces, where);
        }
    }
    // Scrolled down, the overlay showed the part of the page in view, where the live labels are.
    QVERIFY(f.Gamma->Balloon->geometry().top() > 0 && f.Gamma->Balloon->geometry().bottom() < f.Bar->Overlay->height());
    QVERIFY(f.Alpha->Balloon->geometry().bottom() < 0);
    f.Bar->GoNow();
    QVERIFY(!f.Bar->Overlay->isVisible());
    QCOMPARE(MostOf(f.Office->PageImage(f.Bar->PictureMoment()), Views::Control(f.Lan)->geometry().translated(0, f.Office->VertPosition())),
             QColor(192, 192, 192)); // live segments stay silver
}

void tst_TimeBar::button() {
    TBarFixture f;
    QVERIFY(f.Make());
    auto* button = qobject_cast<QToolButton*>(f.Window.menuBar()->cornerWidget(Qt::TopRightCorner));
    QVERIFY(button);
    QCOMPARE(button->objectName(), QStringLiteral("TB_TimeBarButton"));
    QVERIFY(button->isVisible());
    QVERIFY(f.Bar->isHidden()); // the window as it was until asked
    QCOMPARE(button->accessibleName(), QStringLiteral("Time Bar"));
    QCOMPARE(button->toolTip(), QStringLiteral("Time Bar (Ctrl+T): the map at a past moment, from the log"));
    QVERIFY(!button->icon().isNull());
    QCOMPARE(button->defaultAction(), f.Bar->ShowAction);
    QCOMPARE(f.Menu->actions().contains(f.Bar->ShowAction), true);
    // Reached with the Tab key and pressed with the space bar.
    QVERIFY(button->focusPolicy() & Qt::TabFocus);
    bool inChain = false;
    for (QWidget* w = f.Window.nextInFocusChain(); w && w != &f.Window; w = w->nextInFocusChain()) inChain = inChain || w == button;
    QVERIFY(inChain);
    button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(f.Bar->isVisible());
    QVERIFY(f.Bar->ShowAction->isChecked());
    f.Bar->ShowMoment(Day(2026, 12, 22, 11));
    QVERIFY(f.Bar->Past());
    QTest::keyClick(button, Qt::Key_Space);
    QVERIFY(f.Bar->isHidden());
    QVERIFY(!f.Bar->Past()); // hiding returns to now
    QVERIFY(!f.Status->ShowsMoment());
    QCOMPARE(f.Bar->ShowAction->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
}

QTEST_MAIN(tst_TimeBar)
#include "tst_TimeBar.moc"
