#pragma once
// A node: a device of the network, drawn as its icon picture with its name below it; its
// interfaces sit on the picture's edge. Status rolls up from the interfaces.
#include "model/U_RareText.h"
#include "model/U_Root.h"
#include "platform/P_Drag.h"

#include <QLabel>
#include <QPixmap>
#include <QStringList>

class QAction;
class TFrameImage;
class TStatusImage;

class TNode : public TRootItem {
public:
    // (left, top, width, height): the picture's bounds in view coordinates before snapping.
    TNode(const QPixmap& picture, const QString& iconFile, int left, int top, int width, int height,
          const QString& name, TFormView* view, bool quiet);

    TStatusImage* StatusImage = nullptr;
    QStringList Memo; // the node's comments
    QString IconFile; // file name in App->BitmapsDir, without folder
    // Unreachable behind a failed node: that node's name (empty: not marked); and whether the
    // node itself counted as failed when its services last showed a status.
    TRareText BehindNode;
    bool FailedShown = false;
    int Status = 3;

    static TClassVar<TNode>& ClassVar();
    static TNode* GetSelected() { return ClassVar().Selected; }
    static void SetSelected(TNode* n) { ClassVar().Selected = n; }
    const TRootListBase& ClassList() const override { return ClassVar().List; }
    const char* ClassName() const override { return "TNode"; }

    // The picture's control; none while the node's view has not been shown.
    TFrameImage* Picture() const;
    // Makes the picture's control if there is none yet.
    void MakePicture();
    // The picture's bounds (the node's place) and image, kept by the node; its control shows them.
    QRect PictureRect() const { return FPlace; }
    QPixmap PictureSource() const { return FPicture; }
    // A new icon (dropped on the picture or chosen in the Properties window).
    void SetPicture(const QPixmap& picture);
    // The name is the label's text and the tree item's.
    void SetName(const QString& name);

    void Select(bool quiet) override;
    void SelectDestroy(bool quiet) override;
    void ShowPopUp(int x, int y) override;
    void Draww() override;
    // Selects the node, its first interface and the node page of the Properties window.
    void SelectPlus(bool quiet);
    void ShowStatus();
    // Connects a node just dropped on the view to the nearest segment.
    void AutoConnect();
    // Runs the client program named by the menu item's caption for the selected node.
    static void ClientProgramsClick(QAction* menuItem);
    // Fills the "&Clients" submenu from the catalogue; enabled only with items.
    static void FillClientPrograms();

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    QPixmap FPicture;
};

class TFrameImage : public QLabel, public TDragClient {
public:
    TFrameImage(TNode* node, const QPixmap& picture, int left, int top, int width, int height, TFormView* view);
    TNode* Node = nullptr;
    QPixmap Source; // the picture as loaded; shown stretched

    void SetPicture(const QPixmap& picture);
    // Shows the grey mark's reason in the hint (behind: the failed node; empty: no mark).
    void SetMarked(const QString& behind);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void EndDrag(QWidget* target, int x, int y) override;
    void DragDrop(QWidget* source, int x, int y) override;

    static QString HintText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};
