#pragma once
// The "Turnaround Times" view of the bottom panel: the response times of the selected
// monitored service, one column per sequence on the status strips' columns, with the maximum,
// minimum and average marked, over a band of the service's status colours.
#include <QFrame>
#include <QImage>

class QLabel;
class QScrollArea;
class TServiceToMonitor;
class TTimeScale;

class TNodeStatistics : public QFrame {
public:
    explicit TNodeStatistics(QWidget* parent);
    ~TNodeStatistics() override;

    QScrollArea* ScrollBox = nullptr;
    QWidget* MarkerPanel = nullptr;
    QFrame* MaxMarker = nullptr;
    QFrame* AvgMarker = nullptr;
    QFrame* MinMarker = nullptr;
    QLabel* MaxLabel = nullptr;
    QLabel* AvgLabel = nullptr;
    QLabel* MinLabel = nullptr;
    QWidget* GraphWidget = nullptr; // shows Image
    QImage Image;
    int BottomMargin = 10;
    int TopMargin = 18;
    double Scale = 0;
    bool Active = false;
    TTimeScale* TimeScale = nullptr;
    TServiceToMonitor* SelectedService = nullptr;

    void Activate();
    void Deactivate();
    void SetActiveInterface(TServiceToMonitor* service);
    void Graph();
    void Update(TServiceToMonitor* service);
    void DrawOne(int x, bool noRepaint);
    void UpdateAvg();
    void ToTheLeft();
    // A new column count for the time scale and the graph (the turnaround arrays follow it).
    void SetColumns(int columns);
    // Sets the selection hook and the session's and monitored services' graph hooks; the
    // session's shared hooks keep the status area's part and add this view's after it.
    // Follows the selected service, the shown statuses and the session's time scale.
    void ConnectEvents();

    // The row of a value on the graph.
    int Y(double value) const;
    int GraphHeight() const { return Image.height(); }
    static QString Hint();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Resize();
};
