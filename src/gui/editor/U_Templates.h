#pragma once
// The node icon palette on the "Node Icons" sheet: one icon per picture file of the Bitmaps
// folder (or one "Default" icon with the built-in new-item picture). An icon dragged onto a
// network view creates a node with its picture, onto a node changes the node's picture; the
// selected icon is the picture of nodes made from discovered addresses.
#include "model/U_FormView.h"
#include "gui/views/P_Drag.h"

#include <QLabel>
#include <QScrollArea>
#include <vector>

class TTemplates;

// An icon's name below it on the palette's page: opaque, unlike the labels on a network page,
// as the selection colours it.
class TIconName : public QLabel {
public:
    TIconName(const QString& text, QWidget* parent);
    void MoveTo(const QPoint& p) { move(p); }
};

class TTemplIcon : public QLabel, public TNodeTemplate, public TDragClient {
public:
    // (height, width, top, left): the icon's bounds on the palette; fileName as listed from the
    // Bitmaps folder (no path), or "Default".
    TTemplIcon(TTemplates* palette, const QPixmap& picture, int height, int width, int top, int left,
               const QString& fileName);
    ~TTemplIcon() override;

    TIconName* Balloon = nullptr; // the icon's name below it, on the palette's page; owned
    QString IconFile;

    void Select();
    void MouseDown(Qt::MouseButton button, int x, int y);
    void DragOver(QWidget* source, int x, int y, TDragState state, bool& accept) override;
    void EndDrag(QWidget* target, int x, int y) override;

    QPixmap TemplatePicture() const override;
    QString TemplateFile() const override { return IconFile; }
    QString TemplateName() const override;
    QSize TemplateSize() const override { return size(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    TTemplates* FPalette;
};

class TTemplates : public QScrollArea {
public:
    // parent: the sheet the palette fills.
    explicit TTemplates(QWidget* parent);

    std::vector<TTemplIcon*> Icons; // in the order of the directory listing
    TTemplIcon* SelectedIcon = nullptr;
    TTemplIcon* PreviousIcon = nullptr;

    // Fills the palette from the Bitmaps folder; called once, at the first activation.
    void Initialize();
    // Rows of icons as many columns wide as the palette's width holds.
    void Arrange();
    // A click on the empty palette ends name editing.
    void MouseDown(Qt::MouseButton button, int x, int y);

    // The parent of the icons and their labels.
    QWidget* Page() const { return widget(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void AddDefault();
    void UpdatePageSize();
};
