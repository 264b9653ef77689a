#pragma once
// The in-place name editor: one single-line field shown over the name label of a node, a
// segment or a node interface when the label is double-clicked; typing renames the object
// directly on the drawing. Any click elsewhere, Enter or Escape ends the edit.
#include <QLineEdit>
#include <QPointer>

class TBalloon;
class TRoot;
class TNode;
class TNodeInt;
class TSegment;

class TEditBox : public QLineEdit {
public:
    // owner: the window that keeps the box while it is on no view (the main window).
    explicit TEditBox(QWidget* owner);
    // Makes this the program's edit box: the model's objects reach it through the events.
    void ConnectEvents();

    TRoot* EditTarget = nullptr;

    // Starts renaming object: the box covers its name label on its view. For an object without
    // an editable name (a connection) nothing is shown.
    void Connect(TRoot* object);
    // Ends renaming; the box leaves the view (the argument is not used).
    void DisConnect(TRoot* object = nullptr);
    void KeyUp(int key);

    // Copies an edited text into the Properties window's field of that name, when the window
    // and the field exist.
    static void CopyToProperties(const char* fieldName, const QString& text);

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FollowLabel(const TBalloon* label);
    QPointer<QWidget> FOwner;
    // The edited object by kind, checked against its class's live list before each use, as an
    // object can go while its name is being edited.
    TNode* FNode = nullptr;
    TSegment* FSegment = nullptr;
    TNodeInt* FNodeInt = nullptr;
};
