#include "gui/editor/U_Templates.h"

#include "core/U_App.h"
#include "core/U_Error.h"
#include "core/U_Guard.h"
#include "model/U_NodeIcons.h"
#include "model/U_ModelEvents.h"

#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>


namespace {
const int Pitch = 60;  // one icon with its label and the space to the next
const int Margin = 10; // the first icon's left and top

// The palette's page: the icons' parent, white; a click on its empty area ends name editing.
class TTemplatesPage : public QWidget {
public:
    TTemplatesPage(TTemplates* palette) : QWidget(palette), FPalette(palette) {
        setObjectName(QStringLiteral("TemplatesPage"));
        setAutoFillBackground(true);
        QPalette p = palette->palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        const QPoint p = event->position().toPoint();
        FPalette->MouseDown(event->button(), p.x(), p.y());
    }

private:
    TTemplates* FPalette;
};

void ColorLabel(QLabel* label, const QColor& background, const QColor& text) {
    QPalette p = label->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    label->setPalette(p);
}
} // namespace

// ---------------------------------------------------------------- TTemplIcon

TIconName::TIconName(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
    resize(sizeHint());
    setAutoFillBackground(true);
    show();
}

TTemplIcon::TTemplIcon(TTemplates* palette, const QPixmap& picture, int height, int width, int top, int left,
                       const QString& fileName)
    : QLabel(palette->Page()), FPalette(palette) {
    Guard("TTemplIcon", "Create", [&] {
        setGeometry(left, top, width, height);
        setScaledContents(true);
        setPixmap(picture);
        Balloon = new TIconName(QFileInfo(fileName).completeBaseName(), palette->Page());
        Balloon->MoveTo(QPoint(left, top + height + 5));
        ColorLabel(Balloon, Qt::white, Qt::black);
        IconFile = fileName;
        show();
    });
}

TTemplIcon::~TTemplIcon() { delete Balloon; }

QPixmap TTemplIcon::TemplatePicture() const { return pixmap(); }

QString TTemplIcon::TemplateName() const { return Balloon ? Balloon->text() : QString(); }

void TTemplIcon::Select() {
    Guard("TTemplIcon", "Select", [&] {
        if (FPalette->SelectedIcon == this) return;
        FPalette->PreviousIcon = FPalette->SelectedIcon;
        FPalette->SelectedIcon = this;
        if (Balloon) ColorLabel(Balloon, QColor(0, 0, 128), Qt::white);
        if (TTemplIcon* previous = FPalette->PreviousIcon; previous && previous->Balloon)
            ColorLabel(previous->Balloon, Qt::white, Qt::black);
    });
}

void TTemplIcon::mousePressEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    MouseDown(event->button(), p.x(), p.y());
}

void TTemplIcon::MouseDown(Qt::MouseButton button, int, int) {
    Guard("TTemplIcon", "MouseDown", [&] {
        DisConnectEditBox();
        if (button == Qt::LeftButton) {
            Drag::BeginDrag(this);
            Select();
        }
    });
}

void TTemplIcon::DragOver(QWidget* source, int, int, TDragState, bool& accept) {
    accept = true;
    // While the mouse is on the palette the dragged icon shows the normal arrow; a view shows
    // the drag cursor.
    if (auto* icon = dynamic_cast<TTemplIcon*>(source)) icon->setCursor(Qt::ArrowCursor);
}

void TTemplIcon::EndDrag(QWidget*, int, int) { unsetCursor(); }

// ---------------------------------------------------------------- TTemplates

TTemplates::TTemplates(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("Templates"));
    setWidget(new TTemplatesPage(this));
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setBackgroundRole(QPalette::Window);
    UpdatePageSize();
}

void TTemplates::AddDefault() {
    auto* icon = new TTemplIcon(this, QPixmap::fromImage(NewItemImage()), 32, 32, Margin, Margin,
                                QStringLiteral("Default"));
    Icons.push_back(icon);
}

void TTemplates::Initialize() {
    // One guard for the whole fill: a picture that cannot be loaded ends it at that file.
    Guard("TTemplates", "Initialize", [&] {
        const QString folder = App->BitmapsDir;
        QDir dir(folder);
        if (!dir.exists()) {
            if (Error) Error->Show(101, folder, QString());
            AddDefault();
        } else {
            // Sorted by name so that the palette's order does not depend on the file system.
            const QStringList files = dir.entryList(QDir::Files, QDir::Name | QDir::IgnoreCase);
            for (int i = 0; i < files.size(); ++i) {
                auto* icon = new TTemplIcon(this, QPixmap(), 32, 32, i * Pitch + Margin, i * Pitch + Margin, files[i]);
                QPixmap picture;
                if (!picture.load(dir.filePath(files[i]))) Raise(files[i] + QStringLiteral(" is not a picture file"));
                icon->setPixmap(picture);
                Icons.push_back(icon);
            }
        }
        if (Icons.empty()) {
            if (Error) Error->Show(103, folder, QString());
            AddDefault();
        }
        Icons.front()->Select();
        Arrange();
    });
}

void TTemplates::Arrange() {
    Guard("TTemplates", "Arrange", [&] {
        const int columns = std::max((width() + 8) / Pitch, 1);
        for (size_t i = 0; i < Icons.size(); ++i) {
            TTemplIcon* icon = Icons[i];
            const int k = int(i);
            icon->move((k % columns) * Pitch + Margin, (k / columns) * Pitch + Margin);
            if (icon->Balloon) icon->Balloon->MoveTo(QPoint(icon->x(), icon->y() + 36));
        }
        UpdatePageSize();
        Page()->update();
    });
}

void TTemplates::UpdatePageSize() {
    // The page covers every icon and label, and at least the visible area, so that it is white
    // and clickable everywhere.
    int right = 0, bottom = 0;
    for (const QObject* o : Page()->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (!w) continue;
        right = std::max(right, w->x() + w->width() + Margin);
        bottom = std::max(bottom, w->y() + w->height() + Margin);
    }
    Page()->resize(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
}

void TTemplates::MouseDown(Qt::MouseButton, int, int) {
    Guard("TTemplates", "MouseDown", [&] { DisConnectEditBox(); });
}

void TTemplates::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // The sheet's width changes with the window and the splitter; the rows follow it.
    Arrange();
}
