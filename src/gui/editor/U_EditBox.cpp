/*
 * Shows one reusable line edit over the label of a node, segment or interface and writes the text
 * into the model while the user types. An event from the model starts an edit through Connect,
 * which notes the object by kind and moves the box onto that object's page. After that each key
 * release goes through KeyUp, which updates the model, the Properties window and the box's width.
 * DisConnect hides the box and gives it back to its owner.
 */
#include "gui/editor/U_EditBox.h"

#include "core/U_Alarms.h"
#include "core/U_GenProc.h"
#include "gui/common/U_WidgetProc.h"
#include "core/U_Guard.h"
#include "model/U_Balloon.h"
#include "gui/views/U_ViewControls.h"
#include "gui/views/U_ViewWidget.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Segment.h"
#include "model/U_Probes.h"

#include <QApplication>
#include <QKeyEvent>

TEditBox::TEditBox(QWidget* owner) : QLineEdit(owner), FOwner(owner) {
    setObjectName(QStringLiteral("EditBox"));
    hide();
}

void TEditBox::ConnectEvents() {
    connect(ModelEvents(), &TModelEvents::EditBoxConnect, this, &TEditBox::Connect);
    connect(AppEvents(), &TAppEvents::EditEnded, this, [this] { DisConnect(); });
}

void TEditBox::Connect(TRoot* object) {
    Guard("TEditBox", "Connect", [&] {
        EditTarget = object;
        FNode = dynamic_cast<TNode*>(object);
        FSegment = dynamic_cast<TSegment*>(object);
        FNodeInt = dynamic_cast<TNodeInt*>(object);
        SetFieldColor(this, clWhite);
        TBalloon* label = nullptr;
        if (FNode)
            label = FNode->Balloon;
        else if (FSegment)
            label = FSegment->Balloon;
        else if (FNodeInt)
            label = FNodeInt->Balloon;
        // A null object fails all three casts and so has no label; testing the label first keeps
        // object->View from being read then.
        if (!label || !Views::Page(object->View)) return;
        // Changing the parent hides a widget, so show() has to come afterwards. The label's
        // position counts from its own parent, hence the new parent before move().
        setParent(Views::Page(object->View));
        move(label->pos());
        setText(label->text());
        FollowLabel(label);
        show();
        raise();
        setFocus();
        selectAll();
    });
}

// As a child of a page the box would be deleted together with it, so it goes back to its owner. A
// repeated call finds it parked and returns. The noted object stays set; KeyUp ignores keys while
// the box is hidden.
void TEditBox::DisConnect(TRoot*) {
    Guard("TEditBox", "DisConnect", [&] {
        if (parentWidget() == FOwner.data() && isHidden()) return;
        hide();
        // Kept by its owner, out of sight, until the next edit.
        setParent(FOwner.data());
    });
}

// The extra 14 pixels leave room for the frame and cursor: a label 60 wide gives a box 74 wide.
void TEditBox::FollowLabel(const TBalloon* label) { resize(label->width() + 14, height()); }

void TEditBox::keyReleaseEvent(QKeyEvent* event) {
    QLineEdit::keyReleaseEvent(event);
    KeyUp(event->key());
}

// The text was already written at each earlier key release, so Enter has nothing left to store and
// Escape does not bring the old name back.
void TEditBox::KeyUp(int key) {
    Guard("TEditBox", "KeyUp", [&] {
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
            DisConnect();
            return;
        }
        if (isHidden()) return;
        const QString name = text();
        if (FNode) {
            // The list lookup compares the pointer only and must precede any access through it,
            // because the node may have been deleted meanwhile.
            if (TNode::ClassVar().List.IndexOf(FNode) < 0 || !FNode->Balloon) return;
            // A node without a name would leave a blank label and tree item: the box turns
            // yellow and the node keeps its name, as any field that fails its check.
            if (name.trimmed().isEmpty()) {
                SetFieldColor(this, clYellow);
                return;
            }
            SetFieldColor(this, clWhite);
            // A rename in place is a change of the model like any other: closing asks to save it.
            if (FNode->Name() != name) MarkModelChanged();
            FNode->SetName(name);
            CopyToProperties("EditItemName", name);
            FollowLabel(FNode->Balloon);
            // A node and its first interface are selected together: the name is that
            // interface's DNS name too, and its address follows the look-up.
            if (TNodeInt* intf = TNodeInt::GetSelected(); intf && intf->Node() == FNode) {
                intf->DnsName = name;
                if (ForwardLookup) ForwardLookup->ResolveHostname(intf);
            }
        } else if (FSegment) {
            if (TSegment::ClassVar().List.IndexOf(FSegment) < 0) return;
            if (TSegment* s = TSegment::GetSelected()) {
                if (s->Name() != name) MarkModelChanged();
                s->SetName(name);
                CopyToProperties("E_SegmentName", name);
            }
            if (FSegment->Balloon) FollowLabel(FSegment->Balloon);
        } else if (FNodeInt) {
            if (TNodeInt::ClassVar().List.IndexOf(FNodeInt) < 0) return;
            QString address;
            // A text that fails the check leaves the interface's address untouched.
            if (ValidateFieldHostIp(this, address)) {
                if (TNodeInt* intf = TNodeInt::GetSelected()) {
                    intf->SetIpAddress(address);
                    CopyToProperties("E_IpAddress", address);
                }
            }
            if (FNodeInt->Balloon) FollowLabel(FNodeInt->Balloon);
        }
    });
}

// The window is found by object name among the top-level windows, so this code needs no knowledge
// of its class. setText also runs whatever that field has connected to textChanged.
void TEditBox::CopyToProperties(const char* fieldName, const QString& text) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() != QLatin1String("FormProperties")) continue;
        if (auto* field = w->findChild<QLineEdit*>(QLatin1String(fieldName))) field->setText(text);
        return;
    }
}
