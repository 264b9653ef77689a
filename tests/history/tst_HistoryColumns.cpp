// One column count for every history view: the model's "TimescalePeriod" sizes the status
// strips, their time scale, the turnaround graph, its time scale and the turnaround arrays, so
// they shift at the same column and the graph's line runs as far as the strips.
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
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"

#include <QDateTime>
#include <QLabel>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

namespace {
struct OneProbe : TProbeList {
    int Count() override { return 1; }
    void SendProbe(int) override {}
    void CheckTimeout(int) override {}
};

// A status area and a graph in front, as the main window builds them, with a session.
struct ColumnsEnv : ModelTestEnv {
    ColumnsEnv() : Box(nullptr) {
        Box.ConnectEvents();
        Box.UpdateEnabled = true;
        Session = new TSession;
        Sequence = new TSequence;
        Sequence->MasterTimer->setInterval(60000);
        TSequence::Probes = &Probes;
        Session->TimeOrigin = Session->StartTime = ToDateTime(QDateTime(QDate(2026, 12, 22), QTime(10, 17)));
        Panel.resize(900, 120);
        Graph = new TNodeStatistics(&Panel);
        Panel.addWidget(Graph);
        Graph->ConnectEvents();
        Panel.show();
        Graph->Activate();
    }
    ~ColumnsEnv() {
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
        TServiceToMonitor::HistoryColumns = 1440;
    }
    // The model file's [Properties] as a model read applies them.
    void Load(int columns) {
        TModelGlobals g;
        File.CollectGlobals(g);
        g.TimescalePeriod = columns;
        File.ApplyGlobals(g, false);
    }
    // Its globals are bound to the live owners as the program's are.
    TModelFile File;
    OneProbe Probes;
    QStackedWidget Panel;
    ClImageBox Box;
    TNodeStatistics* Graph;
};
} // namespace

class tst_HistoryColumns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void oneCount_data();
    void oneCount();
};

void tst_HistoryColumns::oneCount_data() {
    QTest::addColumn<int>("columns");
    QTest::newRow("720") << 720;
    QTest::newRow("2880") << 2880;
}

void tst_HistoryColumns::oneCount() {
    QFETCH(int, columns);
    ColumnsEnv env;
    // A network made before the model's properties are read keeps a strip of the new width too.
    TFormView* view = ModelTestEnv::NewView(QStringLiteral("Office"));
    QCOMPARE(view->StatusImage->Width(), 1440);
    env.Load(columns);
    auto* node = new TNode(ModelTestEnv::Picture(), "Server.bmp", 200, 200, 32, 32, "srv", view, false);
    auto* intf = new TNodeInt(node, new TConnection(view), 16, 31, view, false, true);
    intf->SetIpAddress(QStringLiteral("10.0.0.5"));
    TServiceToMonitor* s = intf->ServicesToMonitor.at(0);

    QCOMPARE(env.Box.TimeScale->Columns, columns);
    QCOMPARE(env.Box.TimeScale->Panel->width(), columns);
    QCOMPARE(env.Graph->TimeScale->Columns, columns);
    QCOMPARE(env.Graph->Image.width(), columns);
    s->SetTurnaround(columns, 9);
    QCOMPARE(int(s->Turnarounds.size()), columns + 1);
    QCOMPARE(s->TurnaroundAt(columns), 9);
    s->SetTurnaround(columns, 0);
    for (TStatusImage* strip : {s->StatusImage, intf->StatusImage, node->StatusImage, view->StatusImage})
        QCOMPARE(strip->Width(), columns);

    // Both time scales label the same columns: one label per 60, the last at the same place.
    env.Box.Initialize();
    env.Graph->TimeScale->Draww(60000, Session->StartTime);
    QCOMPARE(env.Box.TimeScale->Labels.size(), columns / 60 + 1);
    QCOMPARE(env.Graph->TimeScale->Texts(), env.Box.TimeScale->Texts());
    QCOMPARE(env.Graph->TimeScale->Labels.last()->x(), env.Box.TimeScale->Labels.last()->x());
    QCOMPARE(env.Box.TimeScale->Texts().first(), QStringLiteral("11:00"));

    // The graph's line reaches the last column before the shift, like the strips.
    const int last = columns - 60 - 1;
    TServiceToMonitor::Select(s);
    s->ResetStatistics();
    for (int x : {last - 1, last}) {
        s->SetTurnaround(x, 20 + x % 7);
        s->MaxTurnaround = std::max(s->MaxTurnaround, s->TurnaroundAt(x));
        s->MinTurnaround = std::min(s->MinTurnaround, s->TurnaroundAt(x));
        s->SumTurnaround += s->TurnaroundAt(x);
        s->ReplyCount += 1;
    }
    Session->Column = last;
    s->LastResult = UP;
    s->ShowStatus();
    env.Graph->Graph();
    const QImage& g = env.Graph->Image;
    bool line = false;
    for (int y = 0; y < g.height() - 8; ++y) line = line || g.pixelColor(last, y) == QColor(Qt::black);
    QVERIFY(line);
    QCOMPARE(s->StatusImage->At(last), uint8_t(UP));

    // The next sequence shifts strips, graph data and time scales at that same column.
    const int value = s->TurnaroundAt(last);
    Sequence->Finished = true;
    Sequence->Start();
    Sequence->StepTimer->stop();
    QCOMPARE(Session->Column, columns - 120);
    QCOMPARE(s->StatusImage->At(last - 60), uint8_t(UP));
    QCOMPARE(s->TurnaroundAt(last - 60), value);
    QCOMPARE(s->ReplyCount, 2);
    QCOMPARE(env.Graph->TimeScale->Texts(), env.Box.TimeScale->Texts());
    QCOMPARE(env.Box.TimeScale->Texts().first(), QStringLiteral("12:00"));
}

QTEST_MAIN(tst_HistoryColumns)
#include "tst_HistoryColumns.moc"
