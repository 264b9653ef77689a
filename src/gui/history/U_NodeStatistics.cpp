/*
 * Plots one service's response times into an off-screen image, which a child widget copies to the
 * screen. Graph is the full redraw: it derives Scale from the service's extremes, draws each
 * column up to the session's current one and places the markers. Update is the cheap path, adding
 * just the current column at the scale the last Graph left behind. Both go through DrawOne and Y,
 * which read the shared Scale and image height. Resize may replace the image with a blank one, so
 * a Graph has to follow it. Graph does nothing while Active is false; Activate draws what was
 * missed.
 */
#include "gui/history/U_NodeStatistics.h"

#include "core/U_Guard.h"
#include "history/U_StatusImage.h"
#include "gui/history/U_TimeScale.h"
#include "model/U_ModelEvents.h"
#include "model/U_NodeInt.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>


namespace {
// Blank pixels on each side of the graph; the content widget is therefore ten pixels wider than
// the image.
constexpr int GraphLeft = 5;

// Paints the graph image; the drawing itself happens in the image, column by column.
class TGraphWidget : public QWidget {
public:
    TGraphWidget(TNodeStatistics* owner, QWidget* parent) : QWidget(parent), FOwner(owner) {}

protected:
    // Source and target use the same rectangle, so widget and image coordinates must coincide.
    // Resize keeps them so by giving both the same width and height.
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.drawImage(event->rect().topLeft(), FOwner->Image, event->rect());
    }

private:
    // Not owned: the view is an ancestor of this widget and deletes it through the Qt tree.
    TNodeStatistics* FOwner;
};

// A one-pixel line that starts hidden at the top of the panel. Graph and UpdateAvg move it to its
// row, and Graph shows it.
QFrame* Marker(QWidget* parent) {
    auto* m = new QFrame(parent);
    m->setFrameShape(QFrame::HLine);
    m->setGeometry(10, 0, 60, 1);
    m->setStyleSheet(QStringLiteral("background: black"));
    m->hide();
    return m;
}
QLabel* MarkerLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPointSize(7);
    l->setFont(f);
    l->move(10, 0);
    l->hide();
    return l;
}
} // namespace

TNodeStatistics::TNodeStatistics(QWidget* parent) : QFrame(parent) {
    Guard("TNodeStatistics", "Create", [&] {
        setObjectName(QStringLiteral("NodeStatistics"));
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setToolTip(Hint());
        MarkerPanel = new QWidget(this);
        MarkerPanel->setObjectName(QStringLiteral("MarkerPanel"));
        MaxMarker = Marker(MarkerPanel);
        AvgMarker = Marker(MarkerPanel);
        MinMarker = Marker(MarkerPanel);
        MaxLabel = MarkerLabel(MarkerPanel);
        AvgLabel = MarkerLabel(MarkerPanel);
        MinLabel = MarkerLabel(MarkerPanel);
        ScrollBox = new QScrollArea(this);
        ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
        // Resize fits the content to the height of the box, so scrolling is sideways only, and the
        // horizontal bar's height is always taken off the room for the graph.
        ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        ScrollBox->horizontalScrollBar()->setSingleStep(8);
        ScrollBox->horizontalScrollBar()->setTracking(true);
        ScrollBox->setFrameStyle(QFrame::Box | QFrame::Plain);
        ScrollBox->setBackgroundRole(QPalette::Base);
        // Made without a parent; setWidget below hands it to the scroll area, which then deletes
        // it.
        auto* content = new QWidget;
        content->setAutoFillBackground(true);
        QPalette pal = content->palette();
        pal.setColor(QPalette::Window, Qt::white);
        content->setPalette(pal);
        GraphWidget = new TGraphWidget(this, content);
        GraphWidget->setObjectName(QStringLiteral("Graph"));
        TimeScale = new TTimeScale(content, Qt::white, 0);
        TimeScale->Columns = TServiceToMonitor::HistoryColumns;
        ScrollBox->setWidget(content);
        // Resize reads the scroll box's widget, the graph widget and the time scale, so it can run
        // only after all three exist.
        Resize();
        if (Session) {
            // Without a sequence timer the scale is drawn for one column a minute (60000 ms).
            const int interval = Sequence && Sequence->MasterTimer ? Sequence->MasterTimer->interval() : 60000;
            TimeScale->Draww(interval, Session->StartTime);
        }
    });
}

TNodeStatistics::~TNodeStatistics() {
    // Runs before the QWidget base deletes the child widgets, so the content that the scale was
    // built on still exists here.
    delete TimeScale;
}

QString TNodeStatistics::Hint() {
    return QStringLiteral("<TurnaroundTimesView>\r\n\r\nContains a graph of the turnaround times of the selected service.\r\n\r\n"
                          "To select a service, proceed as follows :\r\n\r\nSelect the service in the Monitored Services listbox of \r\n"
                          "the Properties window, Interface, Services tab\r\n\r\n") +
           QStringLiteral("or :") + QStringLiteral("\r\n\r\n") + QStringLiteral("Select the service in the <Networks Tabsheet>") +
           QStringLiteral("\r\n\r\n") + QStringLiteral("or :") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("click on a Ip Address in the <Network View>, then the first") + QStringLiteral("\r\n") +
           QStringLiteral("service in the list of that interface will be selected") + QStringLiteral("\r\n\r\n") +
           QStringLiteral("Turnaround times are in milliseconds");
}

void TNodeStatistics::ConnectEvents() {
    Guard("TNodeStatistics", "ConnectEvents", [&] {
        TModelEvents* model = ModelEvents();
        connect(model, &TModelEvents::ActiveServiceChanged, this, &TNodeStatistics::SetActiveInterface);
        connect(model, &TModelEvents::HistoryColumnsChanged, this, &TNodeStatistics::SetColumns);
        connect(model, &TModelEvents::ServiceShown, this, &TNodeStatistics::Update);
        // A new extreme changes Scale and with it the row of each point already drawn, so a single
        // new column is not enough and the whole graph is drawn again.
        connect(model, &TModelEvents::TurnaroundExtremeChanged, this, [this](TServiceToMonitor* s, bool newMax) {
            // A new maximum matters only to the service shown; a new minimum to its interface.
            const bool shows = newMax ? Active && s == SelectedService
                                      : s->NodeInt && TNodeInt::GetSelected() == s->NodeInt;
            if (shows) Graph();
        });
        TMonitorEvents* monitor = MonitorEvents();
        connect(monitor, &TMonitorEvents::GraphRedraw, this, &TNodeStatistics::Graph);
        connect(monitor, &TMonitorEvents::TimeScalesMoved, this,
                [this](int intervalMs, TDateTime origin) { TimeScale->Draww(intervalMs, origin); });
        connect(monitor, &TMonitorEvents::ScrolledLeft, this, [this] { ToTheLeft(); });
    });
}

// Lays out the marker panel, graph and time scale for the present size and column count. A changed
// size leaves the image blank, so callers that can be active draw the graph afterwards.
void TNodeStatistics::Resize() {
    const int markerWidth = 70;
    MarkerPanel->setGeometry(0, 0, markerWidth, height());
    ScrollBox->setGeometry(markerWidth, 0, std::max(0, width() - markerWidth), height());
    // The graph is wider than the box, so the horizontal bar is always there below the band.
    const int client = ScrollBox->height() - 2 * ScrollBox->frameWidth() - ScrollBox->horizontalScrollBar()->sizeHint().height();
    // The minimum, 10 + 18 + 2 = 30 rows, keeps at least two rows between the margins. Graph
    // divides by that distance, so it can never be zero, however low the panel gets.
    const int h = std::max(BottomMargin + TopMargin + 2, client - TTimeScale::BandHeight);
    QWidget* content = ScrollBox->widget();
    content->resize(TimeScale->Columns + 2 * GraphLeft, h + TTimeScale::BandHeight);
    GraphWidget->setGeometry(GraphLeft, 0, TimeScale->Columns, h);
    TimeScale->Panel->setGeometry(0, h, TimeScale->Columns + 2 * GraphLeft, TTimeScale::BandHeight);
    // An image of the right size is kept with its contents; only a change of width or height costs
    // a new one.
    if (Image.width() != TimeScale->Columns || Image.height() != h) {
        Image = QImage(TimeScale->Columns, h, QImage::Format_RGB32);
        Image.fill(Qt::white);
    }
}

void TNodeStatistics::SetColumns(int columns) {
    Guard("TNodeStatistics", "SetColumns", [&] {
        if (columns <= 0) return;
        // The count goes in first because Resize takes the widths of the content, the image and
        // the scale's panel from it.
        TimeScale->Columns = columns;
        Resize();
        if (Session) {
            const int interval = Sequence && Sequence->MasterTimer ? Sequence->MasterTimer->interval() : 60000;
            TimeScale->Draww(interval, Session->TimeOrigin);
        }
        Graph();
    });
}

void TNodeStatistics::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    Guard("TNodeStatistics", "Resize", [&] {
        Resize();
        Graph();
    });
}

void TNodeStatistics::Activate() {
    Guard("TNodeStatistics", "Activate", [&] {
        if (auto* stack = qobject_cast<QStackedWidget*>(parentWidget())) stack->setCurrentWidget(this);
        // Set before the call, since Graph returns at once while the view is inactive.
        Active = true;
        Graph();
    });
}

void TNodeStatistics::Deactivate() {
    Guard("TNodeStatistics", "Deactivate", [&] { Active = false; });
}

void TNodeStatistics::SetActiveInterface(TServiceToMonitor* service) {
    Guard("TNodeStatistics", "SetActiveInterface", [&] {
        // Remembered even while the view is inactive, so the next Activate draws the right
        // service.
        SelectedService = service;
        Graph();
    });
}

// Rows count downwards, so the minimum lies BottomMargin above the lower edge and the maximum at
// TopMargin. With a height of 130, a minimum of 20 and a maximum of 224, Scale is 204 / 102 = 2; a
// value of 122 is then 51 rows up, at 130 - 10 - 51 = 69.
int TNodeStatistics::Y(double value) const {
    const TServiceToMonitor* s = SelectedService;
    const double min = s ? s->MinTurnaround : 0;
    const double scale = Scale != 0 ? Scale : 1;
    // Halves go to even, the rounding of the rest of the program's figures.
    return GraphHeight() - BottomMargin - int(std::nearbyint((value - min) / scale));
}

// Starts from a white image and hidden markers, so nothing of the previous service remains when
// there is no selection or the new one has no replies to mark.
void TNodeStatistics::Graph() {
    Guard("TNodeStatistics", "Graph", [&] {
        if (!Active) return;
        Image.fill(Qt::white);
        for (QWidget* w : {static_cast<QWidget*>(MaxMarker), static_cast<QWidget*>(AvgMarker),
                           static_cast<QWidget*>(MinMarker), static_cast<QWidget*>(MaxLabel),
                           static_cast<QWidget*>(AvgLabel), static_cast<QWidget*>(MinLabel)})
            w->hide();
        TServiceToMonitor* s = SelectedService;
        if (!s) {
            GraphWidget->update();
            return;
        }
        const int h = GraphHeight();
        // Milliseconds per row. When maximum and minimum are equal this gives 0, and 1 is used
        // instead, which puts the values on the minimum's row.
        Scale = double(s->MaxTurnaround - s->MinTurnaround) / double(h - BottomMargin - TopMargin);
        if (Scale == 0) Scale = 1;
        // Without a session the loop below draws no column at all.
        const int current = Session ? Session->Column : -1;
        // Repainting is held back for each column; one update at the end covers them all.
        for (int x = 0; x <= current; ++x) DrawOne(x, true);
        if (s->MaxTurnaround > 0) {
            MaxLabel->setText(QStringLiteral("Max: ") + QString::number(s->MaxTurnaround));
            MaxLabel->adjustSize();
            MaxMarker->move(10, TopMargin);
            MaxLabel->move(10, TopMargin - 14);
            MinMarker->move(10, h - BottomMargin);
            MinLabel->setText(QStringLiteral("Min: ") + QString::number(s->MinTurnaround));
            MinLabel->adjustSize();
            MinLabel->move(10, h - BottomMargin + 2);
            for (QWidget* w : {static_cast<QWidget*>(MaxMarker), static_cast<QWidget*>(AvgMarker),
                               static_cast<QWidget*>(MinMarker), static_cast<QWidget*>(MaxLabel),
                               static_cast<QWidget*>(MinLabel)})
                w->show();
            // Comes after the other two labels are placed and shown, because UpdateAvg fits the
            // average's label between them and checks that the maximum's is not hidden. It also
            // decides whether the average's label shows, which is why that label is missing from
            // the list above.
            UpdateAvg();
        }
        GraphWidget->update();
    });
}

void TNodeStatistics::Update(TServiceToMonitor* service) {
    Guard("TNodeStatistics", "Update", [&] {
        // Scale is 0 until Graph has drawn a service once; before that there is no scale to add a
        // column to.
        if (!service || service != SelectedService || Scale == 0 || !Session) return;
        DrawOne(Session->Column, false);
        UpdateAvg();
    });
}

// Draws column x of the status band and the line that joins it to the column before. Columns
// outside the image are ignored. With noRepaint set, the caller has to update the widget itself.
void TNodeStatistics::DrawOne(int x, bool noRepaint) {
    Guard("TNodeStatistics", "DrawOne", [&] {
        TServiceToMonitor* s = SelectedService;
        if (!s || x < 0 || x >= Image.width()) return;
        const int h = GraphHeight();
        QPainter p(&Image);
        p.setPen(s->StatusImage ? s->StatusImage->ColorAt(x) : TStatusImage::Silver);
        // The band fills the lowest eight rows. The minimum's row is ten above the lower edge, so
        // the curve stays clear of it.
        p.drawLine(x, h - 8, x, h - 1);
        if (x > 0) {
            const int a = s->TurnaroundAt(x - 1), b = s->TurnaroundAt(x);
            // A value of zero or less on either side leaves a gap in the curve instead of a line
            // down to it.
            if (a > 0 && b > 0) {
                p.setPen(Qt::black);
                p.drawLine(x - 1, Y(a), x, Y(b));
            }
        }
        p.end();
        // The line touches the previous column as well, so two columns are repainted.
        if (!noRepaint) GraphWidget->update(x - 1, 0, 2, h);
    });
}

// Moves the average's marker and label without a redraw. Without replies it leaves them as they
// are, which also avoids a division by zero.
void TNodeStatistics::UpdateAvg() {
    Guard("TNodeStatistics", "UpdateAvg", [&] {
        TServiceToMonitor* s = SelectedService;
        if (!s || s->ReplyCount <= 0) return;
        const int average = int(std::nearbyint(s->SumTurnaround / s->ReplyCount));
        AvgLabel->setText(QStringLiteral("Avg: ") + QString::number(average));
        AvgLabel->adjustSize();
        const int y = Y(average);
        AvgMarker->move(10, y);
        // The label goes 14 pixels above its marker, or just below it, wherever it leaves the
        // maximum's and minimum's labels clear; in a graph too low for three labels it stays
        // hidden (the marker still shows the average).
        const int top = MaxLabel->y() + MaxLabel->height();
        const int bottom = MinLabel->y() - AvgLabel->height();
        int at = y - 14;
        if (at < top) at = y + 2;
        // With top 16 and bottom 110, an average on row 25 first gives 11, which is above top, so
        // the label goes to 27. The inner max keeps the upper limit from falling below the lower
        // one, which std::clamp does not allow.
        at = std::clamp(at, top, std::max(top, bottom));
        AvgLabel->move(10, at);
        // isHidden tells whether the label itself was hidden, not whether the view is on screen,
        // so this also holds while another view is in front.
        AvgLabel->setVisible(top <= bottom && !MaxLabel->isHidden());
    });
}

void TNodeStatistics::ToTheLeft() {
    // The sequence has moved the services' values and statistics already.
    Guard("TNodeStatistics", "ToTheLeft", [&] {
        // A shift changes the contents of each column, so the graph is drawn again in full.
        Graph();
    });
}
