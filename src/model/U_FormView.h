#pragma once
// A network view: the white, scrolling page of one network on which its nodes, segments,
// interfaces, connections and memos are child controls. Children are placed in the view's
// visible (scrolled) coordinates, so a control's page position is its position plus the scroll
// position. The view owns the page geometry, the title, the network's tree item, computes the
// network's status from its nodes and renders the page onto any painter (SaveToCanvas), which
// serves printing, the clipboard and the web picture.
#include "model/U_RootList.h"
#include "platform/P_Drag.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>
#include <vector>

struct TMomentPaint;

class QPainter;
class QPaintDevice;
class TBalloon;
class TComments;
class TNode;
class TSegment;
class TStatusImage;
class TFormView;

// What a node icon of the palette offers to the views and node pictures it is dropped on.
class TNodeTemplate {
public:
    virtual ~TNodeTemplate() = default;
    virtual QPixmap TemplatePicture() const = 0;
    virtual QString TemplateFile() const = 0;
    virtual QString TemplateName() const = 0;
    virtual QSize TemplateSize() const = 0;
};

// The page inside the view: the parent of every control of the network.
class TViewPage : public QWidget, public TDragClient {
public:
    explicit TViewPage(TFormView* view);
    TFormView* View;
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void DragDrop(QWidget* source, int x, int y) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    friend class TFormView;
};

struct TPaperRow {
    const char* Name;
    int WidthMm, HeightMm;
};
extern const TPaperRow PaperTable[5];

class TFormView : public QAbstractScrollArea {
public:
    // owner: the widget the view goes in (the main window's central area when it exists).
    TFormView(QWidget* owner, const QString& caption, int paperSize, int orientation, bool quiet);
    ~TFormView() override;

    TStatusImage* StatusImage = nullptr;
    std::vector<TNode*> Nodes;
    std::vector<TComments*> Memos;
    std::vector<TSegment*> Segments;
    int Status = 3;
    int PaperSize = 0;
    int PageWidth = 0;
    int PageHeight = 0;
    int Orientation = 0;
    const int MarginLeft = 50;
    const int MarginTop = 40;
    const int MarginBottom = 40;
    const int MarginRight = 50;
    const int HeaderHeight = 50;

    static TClassVar<TFormView>& ClassVar();
    static TFormView* GetSelected() { return ClassVar().Selected; }

    TViewPage* Page() const { return FPage; }
    bool IsDestroying() const { return FDestroying; }
    QString Caption() const;
    void SetCaption(const QString& caption);
    int HorzPosition() const;
    int VertPosition() const;
    void SetScrollPositions(int horz, int vert);

    // Removes the view with its whole network, then frees it.
    void Destroy(bool quiet);
    // Destroys every view quietly, the last first.
    static void Close();
    void Select(bool quiet);
    // Works out the page's size from its paper and orientation; the margins follow it.
    void DrawMargins();
    void ShowStatus();

    // The grey lines of the page's margins and its corner mark, in page coordinates.
    enum class TMargin { Left, Right, Top, Bottom, Header, Corner };
    QRect MarginRect(TMargin line) const;
    // The title (the caption) at the page's top left, in page coordinates, and its font.
    QRect TitleRect() const;
    static QFont TitleFont();
    // The dot grid, the margins and the title as the page shows them, on a painter of the
    // visible part.
    void PaintDecoration(QPainter* painter) const;
    // Something the page paints itself changed.
    void PageChanged();

    void MouseDown(Qt::MouseButton button, int x, int y);
    void DragOver(QWidget* source, int x, int y, bool& accept);
    void DragDrop(QWidget* source, int x, int y);
    // A node for a discovered entry ("address[ name]") from the template, connected to the
    // selected segment, at (x, y).
    void DropDiscovered(const QString& entry, const TNodeTemplate* icon, int x, int y);

    // Building many objects at once (reading a model): the page is hidden from BeginBulk to the
    // matching EndBulk, so that showing each new control costs nothing beyond itself, and the
    // objects made under the network are not announced to the tree one by one: EndBulk tells it
    // that the network is complete (TreeNetworkFilled). Objects made meanwhile get no controls;
    // they come when the page is first shown.
    void BeginBulk();
    void EndBulk();
    bool InBulk() const { return FBulk > 0; }
    // Whether new objects get all their controls at once.
    bool ControlsMade() const { return FControlsMade; }
    // Gives every object of the view the controls it does not have yet.
    void MakeControls();
    // The name labels of the view's nodes, segments, node interfaces and connections, each once.
    std::vector<TBalloon*> Labels() const;

    // Renders the page at integer scale factors; with a moment, in that moment's colours and
    // with its mark (the live objects keep theirs).
    void SaveToCanvas(QPainter* canvas, int sx, int sy, const TMomentPaint* moment = nullptr);
    // A PageWidth x PageHeight picture of the page on a white background.
    QImage PageImage(const TMomentPaint* moment = nullptr);
    void SaveToClipBoard(const TMomentPaint* moment = nullptr);

    // The screen's logical resolution, in whole pixels per inch.
    static int PixelsPerInch();
    static QString HintText();

    void setVisible(bool visible) override;
    // Kept from the first time it is asked until the style or font changes: the view area asks
    // every page for it whenever the page shown changes, and working it out anew for each page
    // made switching (and reading a model, which shows each new network) grow with the square
    // of the networks.
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    // The page's own picture (margins and title), under its controls.
    void paintEvent(QPaintEvent* event) override;

private:
    friend class TViewPage;
    void UpdateScrollRange();
    TViewPage* FPage = nullptr;
    bool FDestroying = false;
    int FBulk = 0;
    bool FControlsMade = true;
    mutable QSize FMinimumSizeHint;
    QString FCaption;
};

// The point where the network menu was opened (view coordinates).
extern QPoint PopupPoint;
