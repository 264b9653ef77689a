/*
 * Keeps a memo's place and text in the object and announces changes through ViewChanged. Text set
 * by code goes through SetText, which tells the view, and typed text through TextTyped, which does
 * not. A memo sits in the class registry and in its view's Memos; Unregister and DoDestroy take it
 * out of them.
 */
#include "model/U_Comments.h"

#include "core/U_Guard.h"
#include "model/U_ModelEvents.h"
#include "model/U_FormView.h"
#include "model/U_Grid.h"
#include "model/U_ViewControls.h"

#include <QGuiApplication>
#include <algorithm>

TRootCv<TComments>& TComments::ClassVar() {
    static TRootCv<TComments> cv;
    return cv;
}

TComments::TComments(int left, int top, int width, int height, TFormView* view, bool quiet) : TRootFrame(view) {
    ClassVar().List.Add(this);
    Guard("TComments", "Create", [&] {
        // Only the corner snaps to the grid; the size stays as given.
        FPlace = QRect(ModelGrid() ? ModelGrid()->SnapToX(left) : left, ModelGrid() ? ModelGrid()->SnapToY(top) : top, width, height);
        ViewChanged(this, TViewChange::Made);
        if (view) view->Memos.push_back(this);
        Select(quiet);
        MarkModelChanged();
    });
}

void TComments::Unregister() { ClassVar().List.Remove(this); }

void TComments::SetText(const QString& text) {
    if (text != FText) PictureChanged();
    FText = text;
    ViewChanged(this, TViewChange::Text);
}

// No ViewChanged here: the box is where the text came from and shows it already.
void TComments::TextTyped(const QString& text) {
    if (text != FText) PictureChanged();
    FText = text;
}

QFont TComments::Font() { return QGuiApplication::font(); }

void TComments::DoDestroy(bool quiet) {
    Guard("TComments", "Destroy", [&] {
        // The view drops its pointer before the base class goes on destroying the memo.
        if (View) std::erase(View->Memos, this);
    });
    TRootFrame::DoDestroy(quiet);
}

void TComments::ShowPopUp(int x, int y) {
    Guard("TComments", "ShowPopUp", [&] { ShowModelMenu(TMenuKind::Memo, x, y); });
}

void TComments::FirstLineAtTop() {
    Guard("TComments", "FirstLineAtTop", [&] { ViewChanged(this, TViewChange::TopLine); });
}

void TComments::FirstLineAtTopAll() {
    Guard("TComments", "FirstLineAtTop", [&] {
        for (TComments* m : ClassVar().List) m->FirstLineAtTop();
    });
}
