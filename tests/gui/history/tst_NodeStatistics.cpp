// The turnaround graph: maximum, minimum and average of the selected service, the line with
// its gaps at time-outs, the status band, the view in front only, and the shift with the strips.
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "gui/history/U_ImageBox.h"
#include "gui/history/U_NodeStatistics.h"
#include "history/U_StatusImage.h"
#include "gui/history/U_TimeScale.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_TurnaroundShift.h"
#include "monitor/U_Session.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTest>

namespace {
// A graph in front on a bottom panel, and one Ping service with strips from a status area.
struct GraphEnv : ModelTestEnv {
    GraphEnv() : Box(nullptr) {
        Box.ConnectEvents();
        Session = new TSession;
        Panel.resize(700, 120);
        Graph = new TNodeStatistics(&Panel);
        Panel.addWidget(Graph);
        Graph->ConnectEvents();
        Panel.show();
        Graph->Activate();
        auto* view = NewView(QStringLiteral("Office"));
        auto* node = new TNode(Picture(), "Server.bmp", 200, 200, 32, 32, "srv", view, false);
        auto* intf = new TNodeInt(node, new TConnection(view), 16, 31, view, false, true);
        intf->SetIpAddress(QStringLiteral("10.0.0.5"));
        Service = intf->ServicesToMonitor.at(0);
    }
    ~GraphEnv() {
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete Session;
        Session = nullptr;
    }
    // Fills the service's columns and statistics the way its probe results do.
    void Fill(const QList<int>& values, int status = UP) {
        Service->ResetStatistics();
        Service->LastResult = status;
        for (int x = 0; x < values.size(); ++x) {
            const int v = values[x];
            Service->SetTurnaround(x, v);
            Service->MaxTurnaround = std::max(Service->MaxTurnaround, v);
            if (v > 0) {
                Service->MinTurnaround = std::min(Service->MinTurnaround, v);
                Service->SumTurnaround += v;
                Service->ReplyCount += 1;
            }
            Service->StatusImage->AddColor(x);
        }
        Session->Column = int(values.size()) - 1;
    }
    bool Black(int x, int y) const { return Graph->Image.pixelColor(x, y) == QColor(Qt::black); }
    QStackedWidget Panel;
    ClImageBox Box;
    TNodeStatistics* Graph;
    TServiceToMonitor* Service;
};
} // namespace

class tst_NodeStatistics : public QObject {
    Q_OBJECT
private slots:
    void markers_data();
    void markers();
    void lineAndBand();
    void onlyInFront();
    void shiftLeft();
};

void tst_NodeStatistics::markers_data() {
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("labels"); // max, min, avg; empty when none shows
    QTest::addColumn<int>("panelHeight");    // the bottom panel's height (84 in the main window)
    QTest::addColumn<bool>("avgBelow");      // the average's label sits below its marker
    QTest::newRow("mixed, average half to even") << QList<int>{10, 20, -1, 50, 30} << QStringList{"Max: 50", "Min: 10", "Avg: 28"} << 120 << false;
    QTest::newRow("average half down to even") << QList<int>{10, 35} << QStringList{"Max: 35", "Min: 10", "Avg: 22"} << 120 << false;
    QTest::newRow("all equal") << QList<int>{40, 40, 40} << QStringList{"Max: 40", "Min: 40", "Avg: 40"} << 120 << false;
    QTest::newRow("never answered") << QList<int>{-1, -1, 0} << QStringList{} << 120 << false;
    QTest::newRow("average next to the maximum") << QList<int>{10, 100, 100, 100, 100} << QStringList{"Max: 100", "Min: 10", "Avg: 82"} << 120 << false;
    QTest::newRow("main window's height, average near the top") << QList<int>{10, 100, 100, 100, 100} << QStringList{"Max: 100", "Min: 10", "Avg: 82"} << 84 << true;
    QTest::newRow("main window's height, average near the foot") << QList<int>{10, 10, 10, 12, 100} << QStringList{"Max: 100", "Min: 10", "Avg: 28"} << 84 << false;
}

void tst_NodeStatistics::markers() {
    QFETCH(QList<int>, values);
    QFETCH(QStringList, labels);
    QFETCH(int, panelHeight);
    QFETCH(bool, avgBelow);
    GraphEnv env;
    env.Panel.resize(700, panelHeight);
    env.Fill(values);
    TServiceToMonitor::Select(env.Service);
    TNodeStatistics* g = env.Graph;
    QCOMPARE(g->SelectedService, env.Service);
    const int h = g->GraphHeight();
    QVERIFY(h > 40);
    if (labels.isEmpty()) {
        QVERIFY(g->MaxLabel->isHidden() && g->MinLabel->isHidden() && g->AvgLabel->isHidden() && g->MaxMarker->isHidden());
        return;
    }
    QCOMPARE((QStringList{g->MaxLabel->text(), g->MinLabel->text(), g->AvgLabel->text()}), labels);
    QVERIFY(!g->MaxLabel->isHidden() && !g->MinMarker->isHidden() && !g->AvgMarker->isHidden());
    QCOMPARE(g->MaxMarker->y(), 18);
    QCOMPARE(g->MaxLabel->y(), 18 - 14);
    QCOMPARE(g->MinMarker->y(), h - 10);
    QCOMPARE(g->MinLabel->y(), h - 10 + 2);
    // The extremes sit on their markers; equal values give scale 1 and the minimum line.
    QCOMPARE(g->Y(env.Service->MinTurnaround), h - 10);
    if (env.Service->MaxTurnaround != env.Service->MinTurnaround)
        QCOMPARE(g->Y(env.Service->MaxTurnaround), 18);
    else
        QCOMPARE(g->Scale, 1.0);
    const int avg = labels[2].mid(5).toInt();
    QCOMPARE(g->AvgMarker->y(), g->Y(avg));
    // No label prints over another; the average's stays beside its marker.
    QVERIFY(!g->AvgLabel->isHidden());
    const QRect max = g->MaxLabel->geometry(), mid = g->AvgLabel->geometry(), min = g->MinLabel->geometry();
    QVERIFY2(!max.intersects(mid) && !mid.intersects(min) && !max.intersects(min),
             qPrintable(QStringLiteral("max %1..%2 avg %3..%4 min %5..%6")
                            .arg(max.top()).arg(max.bottom()).arg(mid.top()).arg(mid.bottom()).arg(min.top()).arg(min.bottom())));
    QCOMPARE(g->AvgLabel->y(), avgBelow ? g->Y(avg) + 2 : g->Y(avg) - 14);
}

void tst_NodeStatistics::lineAndBand() {
    GraphEnv env;
    env.Fill({10, 20, -1, 50, 30, 40});
    env.Service->StatusImage->Fill();
    for (int x : {0, 1, 3, 4, 5}) {
        env.Service->LastResult = x == 5 ? LATE : UP;
        env.Service->StatusImage->AddColor(x);
    }
    env.Service->LastResult = DOWN;
    env.Service->StatusImage->AddColor(2);
    TServiceToMonitor::Select(env.Service);
    TNodeStatistics* g = env.Graph;
    const int h = g->GraphHeight();
    QVERIFY(env.Black(1, g->Y(20)));
    QVERIFY(env.Black(0, g->Y(10)));
    // The time-out in column 2 breaks the line on both sides; the line resumes from 3 to 4.
    for (int y = 0; y < h - 8; ++y) QVERIFY2(!env.Black(2, y), qPrintable(QString::number(y)));
    QVERIFY(env.Black(3, g->Y(50)) && env.Black(4, g->Y(30)));
    // The band: 8 rows of status colour at the foot, white above it.
    QCOMPARE(g->Image.pixelColor(1, h - 1), QColor(0, 0x80, 0));
    QCOMPARE(g->Image.pixelColor(1, h - 8), QColor(0, 0x80, 0));
    QCOMPARE(g->Image.pixelColor(2, h - 4), QColor(0xFF, 0, 0));
    QCOMPARE(g->Image.pixelColor(5, h - 4), QColor(0, 0, 0xFF));
    QCOMPARE(g->Image.pixelColor(6, h - 4), QColor(Qt::white)); // after the current column
    QCOMPARE(g->Image.pixelColor(1, h - 9), QColor(Qt::white));
    // A new probe result of the shown service is drawn at once.
    Session->Column = 6;
    env.Service->SetTurnaround(6, 45);
    env.Service->SumTurnaround += 45;
    env.Service->ReplyCount += 1;
    env.Service->LastResult = UP;
    env.Service->StatusImage->AddColor(6);
    g->Update(env.Service);
    QVERIFY(env.Black(6, g->Y(45)));
    QCOMPARE(g->AvgLabel->text(), QStringLiteral("Avg: 32")); // 195 / 6 = 32.5, to even
    // Withdrawing the selection clears the graph.
    TServiceToMonitor::Select(nullptr);
    QVERIFY(!env.Black(1, g->Y(20)));
    QVERIFY(g->MaxLabel->isHidden());
    QVERIFY(env.BugLines().isEmpty());
}

void tst_NodeStatistics::onlyInFront() {
    GraphEnv env;
    env.Fill({10, 20, 30});
    env.Graph->Deactivate();
    TServiceToMonitor::Select(env.Service);
    QCOMPARE(env.Graph->SelectedService, env.Service);
    QVERIFY(!env.Black(1, env.Graph->Y(20)));
    QVERIFY(env.Graph->MaxLabel->isHidden());
    // Brought to the front, it draws the whole history of the selection at once.
    env.Graph->Activate();
    QCOMPARE(env.Panel.currentWidget(), static_cast<QWidget*>(env.Graph));
    QVERIFY(env.Black(1, env.Graph->Y(20)) && env.Black(2, env.Graph->Y(30)));
}

void tst_NodeStatistics::shiftLeft() {
    GraphEnv env;
    const int columns = env.Graph->TimeScale->Columns, shift = env.Graph->TimeScale->Shift;
    QCOMPARE(columns, 1440);
    QList<int> values(columns, 0);
    values[10] = 500;  // shifted out
    values[59] = 3;    // shifted out
    values[60] = 40;   // becomes column 0
    values[100] = 80;
    values[700] = -1;
    values[1439] = 20; // becomes column 1379 and stays at 1439
    env.Fill(values);
    TServiceToMonitor::Select(env.Service);
    QCOMPARE(env.Graph->MaxLabel->text(), QStringLiteral("Max: 500"));
    // The sequence moves the data, then the strips and this graph follow the signal.
    ShiftTurnaroundsLeft(shift);
    Q_EMIT MonitorEvents()->ScrolledLeft(shift);
    TServiceToMonitor* s = env.Service;
    QCOMPARE(int(s->Turnarounds[0]), 40);
    QCOMPARE(int(s->Turnarounds[40]), 80);
    QCOMPARE(int(s->Turnarounds[640]), -1);
    QCOMPARE(int(s->Turnarounds[1379]), 20);
    QCOMPARE(int(s->Turnarounds[1439]), 20);
    // Statistics cover the shifted columns: 40, 80 and 20; the old tail is not counted again.
    QCOMPARE(s->MaxTurnaround, 80);
    QCOMPARE(s->MinTurnaround, 20);
    QCOMPARE(s->ReplyCount, 3);
    QCOMPARE(s->SumTurnaround, 140.0);
    QCOMPARE(env.Graph->MaxLabel->text(), QStringLiteral("Max: 80"));
    QCOMPARE(env.Graph->AvgLabel->text(), QStringLiteral("Avg: 47"));
    // A service that never had an entry keeps no array, and its statistics are those of columns
    // reading 0.
    auto* other = new TNodeInt(s->NodeInt->Node(), new TConnection(s->NodeInt->View), 0, 31, s->NodeInt->View, false, true);
    TServiceToMonitor* quiet = other->ServicesToMonitor.at(0);
    ShiftTurnaroundsLeft(shift);
    Q_EMIT MonitorEvents()->ScrolledLeft(shift);
    QVERIFY(quiet->Turnarounds.empty());
    QCOMPARE(quiet->MaxTurnaround, 0);
    QCOMPARE(quiet->ReplyCount, 0);
    QCOMPARE(int(s->Turnarounds[1319]), 20);
}

QTEST_MAIN(tst_NodeStatistics)
#include "tst_NodeStatistics.moc"
