// The node icon palette: filling it from the Bitmaps folder (and its two "Default" cases),
// arranging the icons in rows, selecting, and dragging an icon onto a network view, both through
// the drag manager's calls and along the mouse's own path in the main window.
#include "support/MainWindowEnv.h"
#include "core/U_AppEvents.h"
#include "model/ModelTestEnv.h"

#include "core/U_Alarms.h"
#include "core/U_Dialogs.h"
#include "gui/common/U_FormError.h"
#include "app/U_FormMain.h"
#include "core/U_Regis.h"
#include "model/U_Balloon.h"
#include "gui/editor/U_EditBox.h"
#include "model/U_NodeIcons.h"
#include "gui/editor/U_StatusBar.h"
#include "gui/editor/U_Templates.h"
#include "gui/tree/U_TreeView.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "model/U_SegmentInt.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {
// The suffix of the path chooses the file format. QVERIFY leaves only this helper when saving
// fails: the test is marked as failed, but its caller goes on.
void WriteIcon(const QString& path, const QString& kind) { QVERIFY(NodeIconImage(kind).save(path)); }

// Images of different formats do not compare as equal, so pictures are brought to one format
// without alpha before a QCOMPARE.
QImage Rgb(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_RGB32); }

QColor LabelBackground(const TTemplIcon* icon) { return icon->Balloon->palette().color(QPalette::Window); }
QColor LabelText(const TTemplIcon* icon) { return icon->Balloon->palette().color(QPalette::WindowText); }

// The palette on a sheet of its own, filled from the test installation's Bitmaps folder.
struct PaletteEnv : ModelTestEnv {
    // Sheet is set first because the palette is built on it, and Owner deletes it as its parent.
    // The palette stays unfilled here: a test writes its files first and then calls Initialize.
    PaletteEnv() : Sheet(new QWidget(Owner)) { Palette = new TTemplates(Sheet); }
    // Ends with a slash, so tests append bare file names.
    QString Bitmaps() const { return HomeDir() + QStringLiteral("Bitmaps/"); }
    QWidget* Sheet;
    TTemplates* Palette;
};
} // namespace

// Each slot builds its own environment, so no icons carry over from one test to the next. A slot
// ending in _data supplies the rows for the slot it is named after.
class tst_Templates : public QObject {
    Q_OBJECT
private slots:
    void initialize_data();
    void initialize();
    void unreadableFileEndsTheFill();
    void arrange_data();
    void arrange();
    void select();
    void dropOnView();
    void mainWindow();
};

// An error of 0 means that no message is expected; any other value must appear in the title of the
// error form. Both error rows still expect one icon, so the palette does not stay empty.
void tst_Templates::initialize_data() {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("error");
    QTest::addColumn<QStringList>("iconFiles");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("missing folder") << false << QStringList() << 101 << QStringList{"Default"} << QStringList{"Default"};
    QTest::newRow("empty folder") << true << QStringList() << 103 << QStringList{"Default"} << QStringList{"Default"};
    // Listed by name whatever the case; a folder inside is no icon; only the last extension goes.
    QTest::newRow("pictures") << true << QStringList{"router.bmp", "Hub.bmp", "my.server.png", "sub/"} << 0
                              << QStringList{"Hub.bmp", "my.server.png", "router.bmp"}
                              << QStringList{"Hub", "my.server", "router"};
}

void tst_Templates::initialize() {
    QFETCH(bool, folder);
    QFETCH(QStringList, files);
    QFETCH(int, error);
    QFETCH(QStringList, iconFiles);
    QFETCH(QStringList, labels);
    PaletteEnv env;
    // The environment has already made the folder, as the other tests write into it without
    // creating it. The row "empty folder" therefore only has to leave it alone.
    if (!folder) QVERIFY(QDir(env.Bitmaps()).removeRecursively());
    for (const QString& f : files) {
        // A trailing slash in the test data marks a subfolder. Only names with a capital H get the
        // Hub picture, so the picture check below can tell the first icon's file from the others.
        if (f.endsWith('/'))
            QVERIFY(QDir(env.Bitmaps()).mkpath(f));
        else
            WriteIcon(env.Bitmaps() + f, f.startsWith('H') ? "Hub" : "Server");
    }
    env.Palette->Initialize();
    QStringList gotFiles, gotLabels;
    for (TTemplIcon* i : env.Palette->Icons) {
        gotFiles << i->IconFile;
        gotLabels << i->TemplateName();
        QCOMPARE(i->size(), QSize(32, 32));
        // The icons are children of the palette's page, not of the palette itself, so their
        // positions are page coordinates.
        QCOMPARE(i->parentWidget(), env.Palette->Page());
    }
    QCOMPARE(gotFiles, iconFiles);
    QCOMPARE(gotLabels, labels);
    // Filling ends by selecting the first icon, which the dark blue label shows.
    QCOMPARE(env.Palette->SelectedIcon, env.Palette->Icons.front());
    QCOMPARE(LabelBackground(env.Palette->Icons.front()), QColor(0, 0, 128));
    if (error) {
        QCOMPARE(FormError->GB_Error->title(), QStringLiteral("Error Message %1").arg(error));
        QCOMPARE(FormError->L_Error->text(),
                 QStringLiteral("Templates directory ") + env.Bitmaps() +
                     (error == 101 ? "does not exist." : "is empty.") + " All Node Icons have been set to default");
        QCOMPARE(Rgb(env.Palette->Icons[0]->TemplatePicture()), NewItemImage().convertToFormat(QImage::Format_RGB32));
    } else {
        // The rows with an error run before this one, so this check also needs a form whose title
        // does not carry over from them.
        QVERIFY(FormError->GB_Error->title().isEmpty());
        QCOMPARE(Rgb(env.Palette->Icons[0]->TemplatePicture()),
                 NodeIconImage("Hub").convertToFormat(QImage::Format_RGB32));
    }
    QVERIFY(env.BugLines().isEmpty());
}

// The names put the bad file between two good ones: A.bmp becomes an icon, B.txt stops the fill
// and C.bmp is not reached. B.txt also shows that files are not picked by extension.
void tst_Templates::unreadableFileEndsTheFill() {
    PaletteEnv env;
    WriteIcon(env.Bitmaps() + "A.bmp", "Hub");
    QFile text(env.Bitmaps() + "B.txt");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
    // Closing writes the buffered text to disk before the palette reads the folder.
    text.close();
    WriteIcon(env.Bitmaps() + "C.bmp", "Hub");
    env.Palette->Initialize();
    // C.bmp is a valid picture, so a count of one shows that the fill stops at the bad file and
    // does not just skip it.
    QCOMPARE(env.Palette->Icons.size(), size_t(1));
    QCOMPARE(env.Palette->Icons[0]->IconFile, QStringLiteral("A.bmp"));
    // Nothing selected, nothing arranged: the first icon still sits where it was created.
    QVERIFY(!env.Palette->SelectedIcon);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines()[0].contains("class: TTemplates. Method:  Initialize. Error: B.txt"));
}

// Icons stand 60 pixels apart in both directions, starting at (10, 10), in max((width + 8) / 60,
// 1) columns. For width 128 that is 136 / 60 = 2 columns, so index 4 is in row 2, column 0, at
// (10, 10 + 2 * 60) = (10, 130).
void tst_Templates::arrange_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("index");
    QTest::addColumn<QPoint>("pos");
    QTest::newRow("2 columns, fifth") << 128 << 4 << QPoint(10, 130);
    // The exact limit: 120 / 60 = 2, while a width of 111 would give 119 / 60 = 1 column and move
    // this icon to the second row.
    QTest::newRow("112 wide holds 2") << 112 << 1 << QPoint(70, 10);
    QTest::newRow("52 wide holds 1") << 52 << 1 << QPoint(10, 70);
    // Here 38 / 60 is 0, so the minimum of one column applies.
    QTest::newRow("narrower still 1") << 30 << 2 << QPoint(10, 130);
    QTest::newRow("5 columns, sixth") << 300 << 5 << QPoint(10, 70);
}

void tst_Templates::arrange() {
    QFETCH(int, width);
    QFETCH(int, index);
    QFETCH(QPoint, pos);
    PaletteEnv env;
    for (int i = 0; i < 7; ++i) WriteIcon(env.Bitmaps() + QStringLiteral("icon%1.bmp").arg(i), "Hub");
    // The width has to be set before Initialize, which arranges the icons for the width it finds.
    env.Palette->resize(width, 400);
    env.Palette->Initialize();
    TTemplIcon* icon = env.Palette->Icons.at(size_t(index));
    QCOMPARE(icon->pos(), pos);
    // The label starts 36 pixels below the icon's top, which leaves a gap of 4 under the 32 pixel
    // picture.
    QCOMPARE(icon->Balloon->pos(), pos + QPoint(0, 36));
    // The page covers the last row, so that every icon can be scrolled to.
    TTemplIcon* last = env.Palette->Icons.back();
    QVERIFY(env.Palette->Page()->height() >= last->Balloon->geometry().bottom());
    // A width change re-arranges on its own.
    env.Owner->show();
    // The owner is shown first because Qt holds back resize events for hidden widgets. At 1000
    // wide there are 1008 / 60 = 16 columns, so the seventh icon lands in the first row at x = 10
    // + 6 * 60 = 370.
    env.Palette->resize(1000, 400);
    QCOMPARE(last->pos(), QPoint(370, 10));
}

void tst_Templates::select() {
    PaletteEnv env;
    WriteIcon(env.Bitmaps() + "a.bmp", "Hub");
    WriteIcon(env.Bitmaps() + "b.bmp", "Router");
    env.Palette->Initialize();
    TTemplIcon* a = env.Palette->Icons[0];
    TTemplIcon* b = env.Palette->Icons[1];
    QCOMPARE(LabelBackground(b), QColor(Qt::white));
    QCOMPARE(LabelText(b), QColor(Qt::black));
    // The label is opaque, so its colours show.
    QVERIFY(b->Balloon->autoFillBackground());
    b->Select();
    QCOMPARE(env.Palette->SelectedIcon, b);
    // Icon a was selected by Initialize, so it becomes the previous icon and its label goes back
    // to black on white.
    QCOMPARE(env.Palette->PreviousIcon, a);
    QCOMPARE(LabelBackground(b), QColor(0, 0, 128));
    QCOMPARE(LabelText(b), QColor(Qt::white));
    QCOMPARE(LabelBackground(a), QColor(Qt::white));
    QCOMPARE(LabelText(a), QColor(Qt::black));
    // Selecting the selected icon changes nothing.
    b->Select();
    // PreviousIcon must not become b here, or the selected icon would also count as the one to
    // deselect.
    QCOMPARE(env.Palette->PreviousIcon, a);
    QCOMPARE(LabelBackground(b), QColor(0, 0, 128));
    // A press selects too, and ends name editing.
    bool closed = false;
    // The watcher bounds the connection's life: it is destroyed before the captured flag, so a
    // later event cannot write to a dead local.
    QObject watcher;
    QObject::connect(AppEvents(), &TAppEvents::EditEnded, &watcher, [&] { closed = true; });
    // A right press ends name editing but neither selects nor starts a drag.
    a->MouseDown(Qt::RightButton, 3, 3);
    QVERIFY(closed);
    QCOMPARE(env.Palette->SelectedIcon, b); // only the left button selects
    QVERIFY(!Drag::Dragging());
    a->MouseDown(Qt::LeftButton, 3, 3);
    QVERIFY(Drag::Dragging());
    QCOMPARE(env.Palette->SelectedIcon, a);
    // The drag state is global, so the drag must be ended before the test goes on.
    Drag::Cancel();
    // Cleared so that the next check proves the press on the palette's own background, not the
    // earlier one on an icon.
    closed = false;
    env.Palette->MouseDown(Qt::LeftButton, 200, 200);
    QVERIFY(closed);
}

// A drag runs in three steps: MouseDown on the icon starts it, Over asks the target whether it
// accepts and sets the cursor, and Drop ends it.
void tst_Templates::dropOnView() {
    PaletteEnv env;
    WriteIcon(env.Bitmaps() + "Hub.bmp", "Hub");
    WriteIcon(env.Bitmaps() + "Router.bmp", "Router");
    env.Palette->Initialize();
    TEditBox box(env.Owner);
    box.ConnectEvents();
    TFormView* v = env.NewView();
    v->Select(true);
    // The segments differ only in height on the page, 400 and 700. A drop at y = 250 is 150 away
    // from the first and 450 from the second, so the expected connection is clear.
    TSegment* lan = new TSegment(60, 400, 600, 4, v, "lan", false);
    new TSegment(60, 700, 600, 4, v, "far", false);
    TTemplIcon* router = env.Palette->Icons[1];
    router->MouseDown(Qt::LeftButton, 5, 5);
    QVERIFY(Drag::Over(Views::Page(v), QPoint(200, 250)));
    QCOMPARE(router->cursor().shape(), Qt::DragCopyCursor);
    // Over another icon: accepted, the arrow, and dropping there creates nothing.
    TTemplIcon* hub = env.Palette->Icons[0];
    QVERIFY(Drag::Over(hub, QPoint(3, 3)));
    QCOMPARE(router->cursor().shape(), Qt::ArrowCursor);
    Drag::Drop(hub, QPoint(3, 3));
    QVERIFY(v->Nodes.empty());
    // Qt sets this attribute while a widget has a cursor of its own, so its absence shows that the
    // drop gave the drag cursor back.
    QVERIFY(!router->testAttribute(Qt::WA_SetCursor));

    // The drop on the other icon ended the first drag, so a new press is needed.
    router->MouseDown(Qt::LeftButton, 5, 5);
    QVERIFY(Drag::Over(Views::Page(v), QPoint(200, 250)));
    Drag::Drop(Views::Page(v), QPoint(200, 250));
    QCOMPARE(v->Nodes.size(), size_t(1));
    TNode* n = v->Nodes[0];
    QCOMPARE(n->Name(), QStringLiteral("Router"));
    QCOMPARE(n->IconFile, QStringLiteral("Router.bmp"));
    // The drop point becomes the node's top left corner; the point (5, 5) where the icon was
    // grabbed is not subtracted.
    QCOMPARE(Views::Control(n)->geometry(), QRect(200, 250, 32, 32));
    QCOMPARE(Rgb(Views::Picture(n)->Source), NodeIconImage("Router").convertToFormat(QImage::Format_RGB32));
    // Connected to the nearer segment, and being renamed in place.
    QCOMPARE(lan->Interfaces.size(), size_t(1));
    // The segment and the node are joined by sharing one connection object, each through an
    // interface of its own.
    QCOMPARE(lan->Interfaces[0]->Connection, n->Interfaces.at(0)->Connection);
    QCOMPARE(TNode::GetSelected(), n);
    QCOMPARE(box.EditTarget, static_cast<TRoot*>(n));
    QVERIFY(box.isVisible());
    QCOMPARE(box.parentWidget(), static_cast<QWidget*>(Views::Page(v)));
    QCOMPARE(box.text(), QStringLiteral("Router"));
    QVERIFY(!router->testAttribute(Qt::WA_SetCursor));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_Templates::mainWindow() {
    // The palette as the program builds it: created with the main window, filled at the first
    // activation, arranged when its sheet is shown, and an icon dragged by the mouse onto the
    // network in front.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("Bitmaps"));
    for (const QString& kind : NodeIconKinds()) WriteIcon(dir.filePath("Bitmaps/" + kind + ".bmp"), kind);
    // The temporary folder is declared before the environment, so it outlives the window and its
    // settings file. With auto-load off, the first activation opens an empty network, which the
    // drag needs as its target.
    MainWindowEnv env(dir.filePath("settings.ini"), {{"Hints", 1}, {"AutoLoadEnabled", 0}, {"AutoLoadFile", ""}});
    TFormMain* w = env.Main;
    QVERIFY(w->Templates && w->Templates->window() == w);
    QVERIFY(w->TS_NodeIcons->isAncestorOf(w->Templates));
    QVERIFY(dynamic_cast<ClStatusBar*>(w->StatusBar));
    // Must be set before FormActivate, which fills the palette from this folder.
    App->BitmapsDir = dir.path() + "/Bitmaps/";
    w->resize(1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->FormActivate();
    QCOMPARE(w->Templates->Icons.size(), size_t(NodeIconKinds().size()));
    QCOMPARE(w->Templates->Icons[0]->IconFile, QStringLiteral("Cloud.bmp"));
    TFormView* first = TFormView::GetSelected();
    QVERIFY(first);
    // With another page in front, showing the icons brings the selected network back.
    new TFormView("Second", 0, 0, true);
    // Selected again after the second view was created, so that it is clear which view has to come
    // back to the front.
    first->Select(true);
    auto* other = new QWidget(w->ViewArea);
    w->ViewArea->addWidget(other);
    w->ViewArea->setCurrentWidget(other);
    // Set by hand so that the check below shows that opening the icon sheet clears it.
    ClTreeView::HistoryShown = true;
    w->PC_TreeView->setCurrentWidget(w->TS_NodeIcons);
    QCOMPARE(w->ViewArea->currentWidget(), static_cast<QWidget*>(Views::Widget(first)));
    QVERIFY(!ClTreeView::HistoryShown);
    // The palette's own column rule. The icon whose index equals the column count is the first one
    // in the second row: with 4 columns, index 4 sits at (10, 70).
    const int columns = std::max((w->Templates->width() + 8) / 60, 1);
    QCOMPARE(w->Templates->Icons[size_t(columns)]->pos(), QPoint(10, 70));
    // Wider after the splitter moved: the rows follow.
    w->Splitter1->setSizes({400, 600});
    QCoreApplication::processEvents();
    // QSplitter does not emit its moved signal for setSizes, so the handler is called directly,
    // after the pending layout events have given the palette its new width.
    w->Splitter1Moved();
    const int wider = std::max((w->Templates->width() + 8) / 60, 1);
    // Without a gain in columns the next check would only repeat the earlier one.
    QVERIFY(wider > columns);
    QCOMPARE(w->Templates->Icons[size_t(wider)]->pos(), QPoint(10, 70));

    // Gives the dropped node a segment to connect to, which accounts for the one interface
    // expected below.
    new TSegment(60, 400, 600, 4, first, "lan", false);
    TTemplIcon* icon = w->Templates->Icons[2];
    QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(Drag::Dragging());
    QCOMPARE(w->Templates->SelectedIcon, icon);
    // Global coordinates, because the drag starts in one widget and ends in another.
    const QPoint target = Views::Page(first)->mapToGlobal(QPoint(300, 220));
    // A short move inside the icon comes first, then the jump to the view, as a mouse would
    // travel.
    Drag::MouseMove(icon->mapToGlobal(QPoint(12, 12)));
    Drag::MouseMove(target);
    Drag::MouseUp(target);
    QCOMPARE(first->Nodes.size(), size_t(1));
    TNode* n = first->Nodes[0];
    QCOMPARE(n->IconFile, icon->IconFile);
    QCOMPARE(n->Name(), icon->TemplateName());
    QCOMPARE(n->Interfaces.size(), size_t(1));
    QVERIFY(w->EditBox && w->EditBox->isVisible() && w->EditBox->parentWidget() == Views::Page(first));
    // A click on a sheet's tab ends the edit; the box goes back to the main window.
    QTabBar* tabs = w->PC_TreeView->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QCOMPARE(w->PC_TreeView->currentWidget(), w->TS_Networks);
    QVERIFY(w->EditBox->isHidden());
    QCOMPARE(w->EditBox->parentWidget(), static_cast<QWidget*>(w));
    // The count is exact: a further message from any step above fails the test, and so does an
    // empty list.
    QCOMPARE(Bugs->Lines().size(), 1);
}

// Creates the QApplication that the widgets need before any test slot runs.
QTEST_MAIN(tst_Templates)
#include "tst_Templates.moc"
