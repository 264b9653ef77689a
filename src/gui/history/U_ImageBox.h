#pragma once
// The status area: the time scale and the status strips of every network view, node,
// interface and monitored service, each strip placed beside its object's row in the network
// tree. It owns the strips (made and freed through the model's hooks) and paints the ones in
// sight itself.
#include <QScrollArea>
#include <vector>

class QMenu;
class QStackedWidget;
class QTreeWidget;
class ClTreeView;
class TStatusImage;
class TTimeScale;
class TFormView;
class TNode;
class TNodeInt;
class TServiceToMonitor;

class ClImageBox : public QScrollArea {
public:
    explicit ClImageBox(QWidget* parent);
    ~ClImageBox() override;

    TTimeScale* TimeScale = nullptr;
    bool UpdateEnabled = false;
    bool Showing = false;
    // The tree whose visible rows the strips follow (the main window's by default).
    QTreeWidget* Tree = nullptr;
    // Follows that tree: its rows changing redraws the strips.
    void FollowTree(ClTreeView* tree);
    // The menu holding "&Show Networks", popped up by a right click.
    QMenu* PopupMenu = nullptr;

    TStatusImage* CreateImage(TFormView* view, TNode* node, TNodeInt* nodeInt, TServiceToMonitor* service);
    void DestroyImage(TStatusImage* image);
    void Initialize();
    void ImageUpdate();
    void ToTheLeft();
    // Paints the current column of a service's, its interface's, node's and network's strips.
    void AddColors(TServiceToMonitor* service);
    void MouseDown(Qt::MouseButton button);
    // A click on the strip area at a point of the strips' canvas.
    void CanvasMouseDown(Qt::MouseButton button, int x, int y);
    // The strip painted at a canvas point, if any.
    TStatusImage* ImageAt(int x, int y) const;
    // Brings the area in front of the views in the stack (ShowStatistics) or the selected view
    // back (ShowNetworks).
    void ShowStatistics(QStackedWidget* stack);
    void ShowNetworks(QStackedWidget* stack);
    // A new column count for the time scale, the strip surface and every strip made so far.
    void SetColumns(int columns);
    // The hint at a point of the strips' canvas: a strip's own, else the area's.
    QString HintAt(int x, int y) const;
    // Makes the model's strips through this area and follows the model's and the session's
    // events.
    void ConnectEvents();

    // The strips in sight, other than the networks' (the rows of the last ImageUpdate).
    const std::vector<TStatusImage*>& Shown() const { return FShown; }
    QWidget* Canvas() const { return FCanvas; }
    static QString Hint();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The main window resized: the tree may show other rows.
    void resizeEvent(QResizeEvent* event) override;

private:
    void Repaint(TStatusImage* image);
    QWidget* FCanvas = nullptr;
    std::vector<TStatusImage*> FShown;
    friend class TImageCanvas;
};

extern ClImageBox* ImageBox;
