// The page's controls show what the model objects keep: a place set on the object moves its
// control, scrolling moves both together, and the page picture is drawn from the objects' values
// whether or not their controls were ever made.
#include "gui/views/U_Frame.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/ModelTestEnv.h"
#include "model/U_Balloon.h"
#include "model/U_Comments.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "gui/views/U_Shape.h"
#include "model/U_SegmentInt.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QWidget>
#include <typeinfo>

namespace {
int DarkPixels(const QImage& img, const QRect& r) {
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(img.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(img.width() - 1, r.right()); ++x)
            if (qGray(img.pixel(x, y)) < 100) ++n;
    return n;
}

// A node, a segment or a memo of the view, made as the user's actions make them.
TRootFrame* MakeObject(const QString& kind, TFormView* v) {
    if (kind == QLatin1String("node")) return new TNode(ModelTestEnv::Picture(), QString(), 200, 200, 32, 32, "pc", v, false);
    if (kind == QLatin1String("segment")) return new TSegment(200, 200, 300, 4, v, "lan", false);
    auto* memo = new TComments(200, 200, 160, 50, v, false);
    memo->SetText(QStringLiteral("WWWW WWWW"));
    return memo;
}

// What the picture shows of the object inside r (page coordinates).
bool Shows(const QString& kind, const QImage& img, const QRect& r) {
    if (kind == QLatin1String("node")) return img.pixelColor(r.center()) == QColor(Qt::darkGray);
    if (kind == QLatin1String("segment")) return img.pixelColor(r.center()) == QColor(192, 192, 192);
    return DarkPixels(img, r.adjusted(2, 2, -2, -r.height() / 2)) > 10;
}
} // namespace

class tst_ViewControls : public QObject {
    Q_OBJECT
private slots:
    void aPageNeverShownHasNoControls();
    void placeMovesTheControl_data();
    void placeMovesTheControl();
    void pictureWithoutControls();
    void controlsFollowTheirNode_data();
    void controlsFollowTheirNode();
    void memoTextFromTheBox();
    void labelSizeIsItsControls_data();
    void labelSizeIsItsControls();
    void withoutWindowLayer_data();
    void withoutWindowLayer();
    void controlsGoWithTheirObject_data();
    void controlsGoWithTheirObject();
};

void tst_ViewControls::withoutWindowLayer_data() { placeMovesTheControl_data(); }

// With nothing registered to show them (a run without windows), a view and its objects make no
// widget at all, and what the user's actions change still lands in the objects and their picture.
void tst_ViewControls::withoutWindowLayer() {
    QFETCH(QString, kind);
    ModelTestEnv env;
    Views::Uninstall();
    const qsizetype widgets = QApplication::allWidgets().size();
    TFormView* v = env.NewView();
    QVERIFY(!Views::Widget(v));
    TRootFrame* o = MakeObject(kind, v);
    auto* item = dynamic_cast<TRootItem*>(o);
    QVERIFY(!Views::Control(o));
    if (item) QVERIFY(!Views::Label(item->Balloon));
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    const QRect moved = o->Place().translated(40, 60);
    o->SetPlace(moved);
    o->Draww();
    o->Select(false);
    if (item) {
        item->SetName(QStringLiteral("renamed"));
        QCOMPARE(item->Balloon->text(), QStringLiteral("renamed"));
        QCOMPARE(item->Balloon->pos(), moved.topLeft() + QPoint(item->Balloon->OffsetX, item->Balloon->OffsetY));
    }
    // Scrolled, the objects keep their page places: the picture shows them where they were.
    v->SetScrollPositions(30, 20);
    QCOMPARE(v->HorzPosition(), 30);
    QCOMPARE(o->Place(), moved.translated(-30, -20));
    QVERIFY(Shows(kind, v->PageImage(), moved));
    o->Destroy(false);
    v->Destroy(false);
    QCOMPARE(QApplication::allWidgets().size(), widgets);
    Views::Install();
}

void tst_ViewControls::controlsGoWithTheirObject_data() { placeMovesTheControl_data(); }

// An object's controls are freed with it and the lookup forgets it, so an object made later at
// the same address never finds them.
void tst_ViewControls::controlsGoWithTheirObject() {
    QFETCH(QString, kind);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TRootFrame* o = MakeObject(kind, v);
    QPointer<QWidget> control = Views::Control(o);
    QVERIFY(control);
    QCOMPARE(control->parentWidget(), static_cast<QWidget*>(Views::Page(v)));
    QPointer<QWidget> label;
    if (auto* item = dynamic_cast<TRootItem*>(o)) {
        label = Views::Label(item->Balloon);
        QVERIFY(label);
    }
    const TRoot* gone = o;
    o->Destroy(false);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!control);
    QVERIFY(!label);
    QVERIFY(!Views::Control(gone));
}

void tst_ViewControls::placeMovesTheControl_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("node") << QStringLiteral("node");
    QTest::newRow("segment") << QStringLiteral("segment");
    QTest::newRow("memo") << QStringLiteral("memo");
}

void tst_ViewControls::placeMovesTheControl() {
    QFETCH(QString, kind);
    ModelTestEnv env;
    CreateFrame();
    TFormView* v = env.NewView();
    Views::Widget(v)->resize(300, 300); // smaller than the page, so that it scrolls
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    TRootFrame* o = MakeObject(kind, v);
    QVERIFY(Views::Control(o));
    const QRect before = o->Place();
    QCOMPARE(Views::Control(o)->geometry(), before);
    const QRect after = before.translated(120, 260);
    o->SetPlace(after);
    QCOMPARE(Views::Control(o)->geometry(), after);
    QImage img = v->PageImage();
    QVERIFY(Shows(kind, img, after));
    QVERIFY(!Shows(kind, img, before));
    // Scrolling moves place and control together; the picture is in page coordinates.
    Views::Widget(v)->horizontalScrollBar()->setValue(30);
    Views::Widget(v)->verticalScrollBar()->setValue(70);
    QCOMPARE(o->Place(), after.translated(-30, -70));
    QCOMPARE(Views::Control(o)->geometry(), o->Place());
    QCOMPARE(v->PageImage(), img);
}

// What a run without windows builds: a network made in bulk, its objects selected as the model
// file reader selects them, and no drawn control anywhere, not even the selection frame's.
void tst_ViewControls::aPageNeverShownHasNoControls() {
    QStackedWidget area; // the hidden view area of a run without windows; outlives the views
    ModelTestEnv env;
    delete Frame; // the frame of an earlier case
    Frame = nullptr;
    Views::SetArea(&area);
    auto* v = new TFormView(QStringLiteral("Net"), 0, 0, true);
    Views::SetArea(nullptr);
    v->BeginBulk();
    auto* s = new TSegment(100, 400, 500, 4, v, "backbone", true);
    auto* n = new TNode(ModelTestEnv::Picture(), QString(), 200, 200, 32, 32, "router", v, true);
    auto* c = new TConnection(v);
    new TNodeInt(n, c, 10, 32, v, true, false);
    new TSegmentInt(s, c, 10, 0, v);
    c->Draww(true);
    (new TComments(400, 150, 160, 50, v, true))->SetText(QStringLiteral("note"));
    v->EndBulk();
    QVERIFY(!Views::Widget(v)->isVisible());
    QStringList controls;
    for (const QWidget* w : QApplication::allWidgets())
        if (dynamic_cast<const TShape*>(w) || dynamic_cast<const TBalloonLabel*>(w) || dynamic_cast<const TFrameImage*>(w) ||
            dynamic_cast<const ClMemo*>(w))
            controls << QString::fromLatin1(typeid(*w).name());
    QCOMPARE(controls, QStringList());
    QVERIFY(!v->PageImage().isNull());
}

// A network read from a file is built without controls; its picture must be the one the same
// network gives once its controls exist.
void tst_ViewControls::pictureWithoutControls() {
    ModelTestEnv env;
    CreateFrame(); // as the windows make it
    TFormView* v = env.NewView(QStringLiteral("Branch"));
    v->BeginBulk();
    auto* s = new TSegment(100, 400, 500, 4, v, "backbone", true);
    auto* n = new TNode(ModelTestEnv::Picture(), QString(), 200, 200, 32, 32, "router", v, true);
    auto* c = new TConnection(v);
    new TNodeInt(n, c, 10, 32, v, true, false);
    new TSegmentInt(s, c, 10, 0, v);
    c->Draww(true);
    auto* memo = new TComments(400, 150, 160, 50, v, true);
    memo->SetText(QStringLiteral("first floor"));
    // Nothing of the page is a control yet: no picture, label, bar or memo box.
    QVERIFY(!Views::Picture(n));
    QVERIFY(!Views::Label(n->Balloon));
    QVERIFY(!Views::Bar(s));
    QVERIFY(!Views::Box(memo));
    const QImage withoutControls = v->PageImage();
    QCOMPARE(withoutControls.pixelColor(n->PictureRect().center()), QColor(Qt::darkGray));
    QVERIFY(DarkPixels(withoutControls, n->Balloon->geometry()) > 10);
    QVERIFY(DarkPixels(withoutControls, v->TitleRect()) > 50);
    v->EndBulk();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    QVERIFY(Views::Picture(n));
    QVERIFY(Views::Label(n->Balloon));
    QCOMPARE(Views::Picture(n)->geometry(), n->PictureRect());
    QVERIFY(Views::Bar(s));
    QCOMPARE(Views::Bar(s)->geometry(), s->Place());
    QVERIFY(Views::Box(memo));
    QCOMPARE(Views::Box(memo)->geometry(), memo->Place());
    QCOMPARE(Views::Box(memo)->toPlainText(), QStringLiteral("first floor"));
    // The memo made last was selected while the page was built: its frame comes with the page.
    QCOMPARE(Frame->FramedObject, static_cast<TRootFrame*>(memo));
    QCOMPARE(Frame->MoveHandle->parentWidget(), static_cast<QWidget*>(Views::Page(v)));
    QVERIFY(Frame->MoveHandle->isVisible());
    QCOMPARE(v->PageImage(), withoutControls);
}

void tst_ViewControls::controlsFollowTheirNode_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("moved") << QStringLiteral("moved");
    QTest::newRow("renamed") << QStringLiteral("renamed");
    QTest::newRow("recoloured") << QStringLiteral("recoloured");
    QTest::newRow("deleted") << QStringLiteral("deleted");
}

// A change made to a node in the model reaches its picture and its name label on the page.
void tst_ViewControls::controlsFollowTheirNode() {
    QFETCH(QString, change);
    ModelTestEnv env;
    CreateFrame();
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    auto* n = new TNode(ModelTestEnv::Picture(), QString(), 200, 200, 32, 32, "pc", v, false);
    const QPointer<QWidget> picture = Views::Picture(n);
    const QPointer<QWidget> label = Views::Label(n->Balloon);
    QVERIFY(picture && label);
    if (change == QLatin1String("moved")) {
        n->SetPlace(QRect(300, 240, 40, 40));
        n->Draww();
        QCOMPARE(picture->geometry(), QRect(300, 240, 40, 40));
        QCOMPARE(label->pos(), n->Balloon->pos());
        QCOMPARE(n->Balloon->pos(), QPoint(300, 240) + QPoint(n->Balloon->OffsetX, n->Balloon->OffsetY));
    } else if (change == QLatin1String("renamed")) {
        n->SetName(QStringLiteral("file server"));
        QCOMPARE(Views::Label(n->Balloon)->text(), QStringLiteral("file server"));
        QCOMPARE(label->size(), n->Balloon->size());
    } else if (change == QLatin1String("recoloured")) {
        QVERIFY(n->Balloon->SetFontColor(QColor(0, 128, 0)));
        QCOMPARE(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        const QImage img = v->PageImage();
        bool green = false;
        const QRect r = n->Balloon->geometry();
        for (int y = r.top(); y <= r.bottom() && !green; ++y)
            for (int x = r.left(); x <= r.right() && !green; ++x) {
                const QColor c = img.pixelColor(x, y); // the text's edges are blended with the paper
                green = c.green() > c.red() + 60 && c.green() > c.blue() + 60;
            }
        QVERIFY(green);
    } else {
        n->Destroy(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!picture);
        QVERIFY(!label);
    }
}

void tst_ViewControls::memoTextFromTheBox() {
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    auto* memo = new TComments(100, 100, 200, 60, v, false);
    const uint64_t revision = ModelRevision;
    Views::Box(memo)->setPlainText(QStringLiteral("typed"));
    QCOMPARE(memo->Text(), QStringLiteral("typed"));
    QVERIFY(ModelRevision != revision);
    memo->SetText(QStringLiteral("set"));
    QCOMPARE(Views::Box(memo)->toPlainText(), QStringLiteral("set"));
    QVERIFY(DarkPixels(v->PageImage(), memo->Place().adjusted(2, 2, -2, -30)) > 10);
}

void tst_ViewControls::labelSizeIsItsControls_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pointSize");
    QTest::newRow("name") << QStringLiteral("router") << 0;
    QTest::newRow("address") << QStringLiteral("127.0.0.1") << 0;
    QTest::newRow("spaces") << QStringLiteral(" lead and trail ") << 0;
    QTest::newRow("tab") << QStringLiteral("tab\there") << 0;
    QTest::newRow("two lines") << QStringLiteral("first\nsecond") << 0;
    QTest::newRow("ampersand") << QStringLiteral("R&D") << 0;
    QTest::newRow("accents") << QStringLiteral("Ärger über Öl") << 0;
    QTest::newRow("wider than the layout box") << QString(300, QLatin1Char('W')) << 0;
    QTest::newRow("large font") << QStringLiteral("Head Office") << 20;
}

// The model measures its labels itself (the places of the labels and the free places beside an
// object follow from it); the control must take exactly that size.
void tst_ViewControls::labelSizeIsItsControls() {
    QFETCH(QString, text);
    QFETCH(int, pointSize);
    QFont font = QGuiApplication::font();
    const QFont saved = font;
    if (pointSize > 0) font.setPointSize(pointSize);
    QGuiApplication::setFont(font);
    ModelTestEnv env;
    TFormView* v = env.NewView();
    Views::Widget(v)->show();
    QVERIFY(QTest::qWaitForWindowExposed(Views::Widget(v)));
    auto* n = new TNode(ModelTestEnv::Picture(), QString(), 200, 200, 32, 32, "", v, false);
    n->SetName(text);
    QVERIFY(Views::Label(n->Balloon));
    QCOMPARE(n->Balloon->size(), Views::Label(n->Balloon)->sizeHint());
    QCOMPARE(Views::Label(n->Balloon)->size(), n->Balloon->size());
    QGuiApplication::setFont(saved);
}

QTEST_MAIN(tst_ViewControls)
#include "tst_ViewControls.moc"
