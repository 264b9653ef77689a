#pragma once
// The window layer's side of the model's TViewControls: it makes the controls of a view's
// objects, keeps which control shows which object, and makes each follow its object's changes.
// Views::Install registers it (the main window does, before any view exists); without it no
// object has a control.
#include "gui/views/U_ViewWidget.h"

#include <QRect>

class QStackedWidget;
class QWidget;
class TBalloon;
class TBalloonLabel;
class ClMemo;
class TComments;
class TConnection;
class TConnectionShape;
class TFrameImage;
class TNode;
class TRoot;
class TRootInt;
class TRootIntShape;
class TSegment;
class TSegmentShape;
class TShape;
class TFormView;
class TViewPage;
class TViewWidget;

namespace Views {
// Registers the controls as the model's TViewControls; Uninstall clears the registration.
void Install();
void Uninstall();
// Where views are shown (the main window's view area); without one each view's widget is a
// window of its own, not shown until asked.
void SetArea(QStackedWidget* area);
QStackedWidget* Area();

// The view's widget and its page; none without the window layer.
TViewWidget* Widget(const TFormView* view);
TViewPage* Page(const TFormView* view);
// The view whose widget holds widget (or is it), if any.
TFormView* ViewOf(const QWidget* widget);

// The object's main control (picture, bar, square, memo box), or none: a connection has two
// legs instead, and an object of a view never shown has no control yet.
QWidget* Control(const TRoot* object);
TFrameImage* Picture(const TNode* node);
TSegmentShape* Bar(const TSegment* segment);
ClMemo* Box(const TComments* memo);
TRootIntShape* Square(const TRootInt* intf);
TConnectionShape* HorzBar(const TConnection* connection);
TConnectionShape* VertBar(const TConnection* connection);
TBalloonLabel* Label(const TBalloon* label);
// The rubber band's two lines (none before the first connection is drawn).
TShape* RubberLine(bool vertical);

// Enables or disables both legs (disabled while an end is dragged, so that the drag events
// reach the controls beneath).
void SetLegsEnabled(const TConnection* connection, bool enabled);
} // namespace Views
