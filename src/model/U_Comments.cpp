#include "model/U_Comments.h"

#include "core/U_Guard.h"
#include "model/U_ModelEvents.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_Shape.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>

TRootCv<TComments>& TComments::ClassVar() {
    static TRootCv<TComments> cv;
    return cv;
}

TComments::TComments(int left, int top, int width, int height, TFormView* view, bool quiet) : TRootFrame(view) {
    ClassVar().List.Add(this);
    Guard("TComments", "Create", [&] {
        FPlace = QRect(ModelGrid() ? ModelGrid()->SnapToX(left) : left, ModelGrid() ? ModelGrid()->SnapToY(top) : top, width, height);
        if (ControlsWanted()) MakeBox();
        if (view) view->Memos.push_back(this);
        Select(quiet);
        MarkModelChanged();
    });
}

void TComments::Unregister() { ClassVar().List.Remove(this); }

ClMemo* TComments::Box() const { return static_cast<ClMemo*>(Control); }

void TComments::MakeBox() {
    if (Control) return;
    auto* box = new ClMemo(View, this, FPlace.left(), FPlace.top(), FPlace.width(), FPlace.height());
    Control = box;
    if (!FText.isEmpty()) box->setPlainText(FText);
}

void TComments::SetText(const QString& text) {
    if (text != FText) PictureChanged();
    FText = text;
    if (Box() && Box()->toPlainText() != text) Box()->setPlainText(text);
}

QFont TComments::Font() { return QGuiApplication::font(); }

void TComments::DoDestroy(bool quiet) {
    Guard("TComments", "Destroy", [&] {
        if (View) std::erase(View->Memos, this);
        if (Box()) Box()->mother = nullptr;
    });
    TRootFrame::DoDestroy(quiet);
}

void TComments::ShowPopUp(int x, int y) {
    Guard("TComments", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Memo, x, y); });
}

void TComments::FirstLineAtTop() {
    Guard("TComments", "FirstLineAtTop", [&] {
        ClMemo* box = Box();
        if (!box) return;
        // Inserting and removing a first line brings the box back to its top.
        QTextCursor c(box->document());
        c.movePosition(QTextCursor::Start);
        c.insertText(QStringLiteral("insert\n"));
        c.movePosition(QTextCursor::Start);
        c.movePosition(QTextCursor::Down, QTextCursor::KeepAnchor);
        c.removeSelectedText();
        QTextCursor top(box->document());
        top.movePosition(QTextCursor::Start);
        box->setTextCursor(top);
        box->verticalScrollBar()->setValue(0);
    });
}

void TComments::FirstLineAtTopAll() {
    Guard("TComments", "FirstLineAtTop", [&] {
        for (TComments* m : ClassVar().List) m->FirstLineAtTop();
    });
}

// ---------------------------------------------------------------- ClMemo

ClMemo::ClMemo(TFormView* view, TComments* memo, int left, int top, int width, int height)
    : QPlainTextEdit(view ? view->Page() : nullptr) {
    Guard("ClMemo", "Create", [&] {
        mother = memo;
        // Flat: a plain one-pixel line instead of a sunken border.
        setFrameShape(QFrame::Box);
        setFrameShadow(QFrame::Plain);
        setLineWidth(1);
        setContextMenuPolicy(Qt::NoContextMenu);
        // Tab walks on through the page's controls, so the keyboard alone never edits a memo by
        // accident; Ctrl+Tab types a tab character.
        setTabChangesFocus(true);
        setGeometry(left, top, width, height);
        // What is typed is the memo's text.
        connect(this, &QPlainTextEdit::textChanged, this, [this] {
            if (!mother) return;
            const QString text = toPlainText();
            if (text != mother->FText) PictureChanged();
            mother->FText = text;
        });
        viewport()->installEventFilter(this);
        show();
    });
}

bool ClMemo::eventFilter(QObject* watched, QEvent* event) {
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress) {
        TInHandler inHandler;
        auto* m = static_cast<QMouseEvent*>(event);
        const QPoint p = m->position().toPoint();
        MouseDown(m->button(), m->modifiers(), p.x(), p.y());
        // A right click only opens the menu; the box keeps its own behaviour for the others.
        if (m->button() == Qt::RightButton) return true;
    }
    return QPlainTextEdit::eventFilter(watched, event);
}

void ClMemo::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
    Guard("ClMemo", "MouseDown", [&] {
        if (!mother) return;
        mother->Select(false);
        mother->InhMouseDown(this, button, shift, x, y);
    });
}

void ClMemo::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ClMemo::keyReleaseEvent(QKeyEvent* event) {
    QPlainTextEdit::keyReleaseEvent(event);
    KeyUp();
}

void ClMemo::KeyUp() {
    Guard("ClMemo", "KeyUp", [&] { MarkModelChanged(); });
}
