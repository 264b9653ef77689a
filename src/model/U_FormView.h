#pragma once
// A network view: the white page of one network, on which its nodes, segments, interfaces,
// connections and memos are drawn. Objects are placed in the view's visible (scrolled)
// coordinates, so an object's page position is its place plus the scroll position, which the
// view keeps. The view owns the page geometry and the title, computes the network's status from
// its nodes and renders the page onto any painter (SaveToCanvas), which serves printing, the
// clipboard and the web picture. The window layer shows it in a scrolling widget of its own
// (TViewControls); without windows a view is this data alone.
#include "model/U_RootList.h"

#include <QFont>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>
#include <vector>

struct TMomentPaint;

class QPainter;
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

struct TPaperRow {
    const char* Name;
    int WidthMm, HeightMm;
};
extern const TPaperRow PaperTable[5];

class TFormView {
public:
    TFormView(const QString& caption, int paperSize, int orientation, bool quiet);
    ~TFormView();
    TFormView(const TFormView&) = delete;
    TFormView& operator=(const TFormView&) = delete;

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

    bool IsDestroying() const { return FDestroying; }
    QString Caption() const;
    void SetCaption(const QString& caption);
    // The scroll position of the page; objects' places are relative to it.
    int HorzPosition() const { return FHorz; }
    int VertPosition() const { return FVert; }
    // Scrolls the page, within what its widget allows (without one, within the page).
    void SetScrollPositions(int horz, int vert);
    // The page scrolled by (dx, dy) (the old position less the new): the objects' places move
    // with it, as their controls did.
    void ScrolledBy(int dx, int dy);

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
    // A node made from the palette icon dropped at (x, y).
    void DropTemplate(const TNodeTemplate* icon, int x, int y);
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

private:
    bool FDestroying = false;
    int FBulk = 0;
    bool FControlsMade = true;
    int FHorz = 0;
    int FVert = 0;
    QString FCaption;
};

// The point where the network menu was opened (view coordinates).
extern QPoint PopupPoint;
