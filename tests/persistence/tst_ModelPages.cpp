// A model read into the main window's view area: the pages not shown yet have no interface
// squares or connection legs, and still give the same picture, status colours and file as a page
// that was shown.
#include "ModelEnv.h"

#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Balloon.h"
#include "model/U_Connection.h"
#include "model/U_FormView.h"
#include "model/U_Node.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_ServiceToMonitor.h"
#include "web/U_WebModel.h"

#include <QPainter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QtTest>

class tst_ModelPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void PictureOfAPageNotShown();
    void StatusBeforeFirstShown();
    void SaveUnchanged();
    void TreeAfterLoad();
    void CloseWithoutPainting();

private:
    std::unique_ptr<ModelEnv> Env;
    std::unique_ptr<QStackedWidget> Area;
    // Reads the fixture into the view area; the first network is shown, the second ("DMZ") not.
    void LoadIntoArea();
    static QImage WebPicture(int index);
};

void tst_ModelPages::init() {
    Env = std::make_unique<ModelEnv>();
    Area = std::make_unique<QStackedWidget>();
    Area->resize(300, 200);
    Area->show();
    Views::SetArea(Area.get());
    // Painting of the view area is held the way the program's window layer holds it.
    App->Painting = WidgetPaintHolder();
}

void tst_ModelPages::cleanup() {
    App->Model->Close();
    Views::SetArea(nullptr);
    Area.reset();
    Env.reset();
}

void tst_ModelPages::LoadIntoArea() {
    QVERIFY(Env->Load(Env->Fixture(QStringLiteral("v150.mdl"))));
    QCOMPARE(TFormView::ClassVar().List.Count(), 2);
    QCOMPARE(Area->currentWidget(), static_cast<QWidget*>(Views::Widget(TFormView::ClassVar().List[0])));
}

void tst_ModelPages::TreeAfterLoad() {
    // A network's items come when its objects have been read: afterwards the networks are in
    // file order, with their nodes, interfaces and services under them, the first current.
    LoadIntoArea();
    QTreeWidget* tree = NetworkTree();
    QCOMPARE(tree->topLevelItemCount(), 2);
    TFormView* first = TFormView::ClassVar().List[0];
    TFormView* dmz = TFormView::ClassVar().List[1];
    QCOMPARE(tree->topLevelItem(0), TreeItem(first));
    QCOMPARE(tree->topLevelItem(1), TreeItem(dmz));
    QCOMPARE(tree->currentItem(), TreeItem(first));
    TNode* web = dmz->Nodes[0];
    QCOMPARE(TreeItem(web)->parent(), TreeItem(dmz));
    QCOMPARE(TreeItem(web)->treeWidget(), tree);
    QCOMPARE(TreeItem(dmz)->childCount(), int(dmz->Nodes.size()));
    QCOMPARE(TreeItem(web)->childCount(), int(web->Interfaces.size()));
    auto* ni5 = dynamic_cast<TNodeInt*>(TConnection::ClassVar().List[3]->Interfaces[1]);
    QVERIFY(ni5 && !ni5->ServicesToMonitor.empty());
    QCOMPARE(TreeItem(ni5)->parent(), TreeItem(web));
    QCOMPARE(TreeItem(ni5)->childCount(), int(ni5->ServicesToMonitor.size()));
}

namespace {
// Counts the paint events of every widget while it lives.
class TPaintCounter : public QObject {
public:
    TPaintCounter() { qApp->installEventFilter(this); }
    int Paints = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType()) ++Paints;
        return false;
    }
};
} // namespace

void tst_ModelPages::CloseWithoutPainting() {
    // Closing the model paints nothing while its views go (each removal used to repaint the page
    // in sight); the view area is painted again afterwards.
    LoadIntoArea();
    QVERIFY(QTest::qWaitForWindowExposed(Area.get()));
    QCoreApplication::processEvents();
    {
        TPaintCounter counter;
        App->Model->Close();
        QCOMPARE(counter.Paints, 0);
    }
    QCOMPARE(TFormView::ClassVar().List.Count(), 0);
    QVERIFY(Area->updatesEnabled());
    TPaintCounter after;
    Area->repaint();
    QVERIFY(after.Paints > 0);
}

QImage tst_ModelPages::WebPicture(int index) {
    const QSize size = WebModelSource()->PageSize(index);
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    WebModelSource()->Render(index, p);
    return img;
}

void tst_ModelPages::PictureOfAPageNotShown() {
    LoadIntoArea();
    TFormView* dmz = TFormView::ClassVar().List[1];
    TConnection* c2 = TConnection::ClassVar().List[2];
    TRootInt* ni2 = c2->Interfaces[0];
    QVERIFY(!dmz->ControlsMade());
    QVERIFY(!Views::HorzBar(c2));
    QVERIFY(!Views::Control(ni2));

    const QImage before = dmz->PageImage();
    const QImage webBefore = WebPicture(1);
    // The leg between Web and Mail is drawn though it has no control.
    QCOMPARE(QColor(before.pixel(200, 150)), QColor(Qt::black));
    QCOMPARE(QColor(before.pixel(200, 157)), QColor(Qt::white));
    QCOMPARE(QColor(before.pixel(200, 164)), QColor(Qt::black));
    QCOMPARE(webBefore, before);

    // Scrolled while not shown: the squares and legs move with the page.
    dmz->SetScrollPositions(10, 20);
    QCOMPARE(dmz->HorzPosition(), 10);
    QCOMPARE(dmz->VertPosition(), 20);
    QCOMPARE(dmz->PageImage(), before);

    dmz->Select(false);
    QVERIFY(Views::Widget(dmz)->isVisible());
    QVERIFY(dmz->ControlsMade());
    QVERIFY(Views::HorzBar(c2) && Views::VertBar(c2));
    QVERIFY(Views::Control(ni2));
    QCOMPARE(Views::Control(ni2)->pos(), QPoint(118, 130));
    QCOMPARE(Views::HorzBar(c2)->geometry(), QRect(118, 130, 176, 1));
    QVERIFY(!Views::HorzBar(c2)->isHidden());
    TConnection* c3 = TConnection::ClassVar().List[3];
    QCOMPARE(Views::HorzBar(c3)->geometry(), QRect(118, 144, 176, 1));
    QCOMPARE(dmz->PageImage(), before);
    QCOMPARE(WebPicture(1), webBefore);

    // Selecting Web shows its squares, which now exist.
    TNode* web = dmz->Nodes[0];
    QCOMPARE(web->Name(), QStringLiteral("Web"));
    web->SelectPlus(false);
    QVERIFY(!Views::Control(ni2)->isHidden());
    dmz->SetScrollPositions(0, 0);
    QCOMPARE(Views::Control(ni2)->pos(), QPoint(128, 150));
    QCOMPARE(dmz->PageImage(), before);
}

void tst_ModelPages::StatusBeforeFirstShown() {
    LoadIntoArea();
    TFormView* dmz = TFormView::ClassVar().List[1];
    TNode* web = dmz->Nodes[0];
    auto* ni5 = dynamic_cast<TNodeInt*>(TConnection::ClassVar().List[3]->Interfaces[1]);
    QVERIFY(ni5);
    QCOMPARE(ni5->Node(), web);
    QVERIFY(!ni5->ServicesToMonitor.empty());
    QVERIFY(!dmz->ControlsMade());

    // The web picture's key follows what the labels without controls show, even a change the
    // model's revision does not count.
    const uint64_t key = WebModelSource()->Signature(1);
    const QColor before = web->Balloon->FontColor();
    QVERIFY(web->Balloon->SetFontColor(QColor(0, 0, 255)));
    QVERIFY(WebModelSource()->Signature(1) != key);
    web->Balloon->SetFontColor(before);
    QCOMPARE(WebModelSource()->Signature(1), key);

    for (TServiceToMonitor* s : ni5->ServicesToMonitor) s->Status = DOWN;
    ni5->ShowStatus();
    QCOMPARE(web->Status, int(DOWN));
    QCOMPARE(dmz->Status, int(DOWN));

    // The labels have no controls yet; the page's picture draws them from the objects.
    QVERIFY(!Views::Label(web->Balloon));
    QVERIFY(!Views::Label(ni5->Balloon));
    const QImage unshown = dmz->PageImage();
    dmz->Select(false);
    QVERIFY(dmz->ControlsMade());
    const QColor red(255, 0, 0);
    QCOMPARE(Views::Label(web->Balloon)->palette().color(QPalette::WindowText), red);
    QCOMPARE(Views::Label(ni5->Balloon)->palette().color(QPalette::WindowText), red);
    QCOMPARE(Views::Label(web->Balloon)->geometry(), web->Balloon->geometry());
    QCOMPARE(Views::Label(web->Balloon)->text(), web->Name());
    // The name below the picture is painted red on the page's picture.
    const QImage img = dmz->PageImage();
    QCOMPARE(img, unshown);
    const QRect label = web->Balloon->geometry();
    int redPixels = 0, darkPixels = 0;
    for (int y = label.top(); y <= label.bottom(); ++y)
        for (int x = label.left(); x <= label.right(); ++x) {
            const QColor c(img.pixel(x, y));
            redPixels += c.red() > 150 && c.green() < 100 && c.blue() < 100;
            darkPixels += c.red() < 100 && c.green() < 100 && c.blue() < 100;
        }
    QVERIFY2(redPixels > 5, qPrintable(QString::number(redPixels)));
    QCOMPARE(darkPixels, 0);
}

void tst_ModelPages::SaveUnchanged() {
    const QString fixture = Env->Fixture(QStringLiteral("v150.mdl"));
    // Views of their own, shown as they are made: every control made at once.
    Views::SetArea(nullptr);
    QVERIFY(Env->Load(fixture));
    QVERIFY(TFormView::ClassVar().List[1]->ControlsMade());
    const QString eager = Env->Models() + QStringLiteral("eager.mdl");
    QVERIFY(Env->SaveAs(eager));
    App->Model->Close();

    Views::SetArea(Area.get());
    LoadIntoArea();
    QVERIFY(!TFormView::ClassVar().List[1]->ControlsMade());
    const QString lazy = Env->Models() + QStringLiteral("lazy.mdl");
    QVERIFY(Env->SaveAs(lazy));
    const QByteArray bytes = ModelEnv::Read(eager);
    QVERIFY(bytes.contains("[SegmentInterfaces]"));
    QCOMPARE(ModelEnv::Read(lazy), bytes);

    TFormView::ClassVar().List[1]->Select(false);
    QVERIFY(TFormView::ClassVar().List[1]->ControlsMade());
    QVERIFY(Env->SaveAs(lazy));
    QCOMPARE(ModelEnv::Read(lazy), bytes);
}

QTEST_MAIN(tst_ModelPages)
#include "tst_ModelPages.moc"
