#pragma once
// A node: a device of the network, drawn as its icon picture with its name below it; its
// interfaces sit on the picture's edge. Status rolls up from the interfaces.
#include "model/U_RareText.h"
#include "model/U_Root.h"

#include <QPixmap>
#include <QStringList>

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

    // The picture's bounds (the node's place) and image, kept by the node; its control shows them.
    QRect PictureRect() const { return FPlace; }
    QPixmap PictureSource() const { return FPicture; }
    // A new icon (dropped on the picture or chosen in the Properties window).
    void SetPicture(const QPixmap& picture);
    // A new grey mark: behind is the failed node's name, empty for none.
    void SetBehindNode(const QString& behind);
    // The picture's hint: what a node does under the mouse, after the mark's reason.
    QString PictureHint() const;
    static QString HintText();
    // The user dropped icon (file, picture) on the node's picture: the picture is read from the
    // icon folder, or taken from the icon where that fails.
    void DropIcon(const QString& iconFile, const QPixmap& fallback);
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
    // The catalogue's TCP services that name a client program, in catalogue order: what the
    // node menu's "&Clients" submenu offers.
    static QStringList ClientPrograms();
    // Runs the client program of the catalogue service named service for the selected node.
    static void RunClientProgram(const QString& service);

protected:
    void DoDestroy(bool quiet) override;
    void Unregister() override;

private:
    QPixmap FPicture;
};
