// A Ping service's turnaround history over a session of many passes: with the real sequence
// start (the column advances and, near the end of the history, shifts back by 60 with the
// graph and the strips), the history reads after every pass exactly what the array of 32-bit
// values it stands for would (answers of one, two and four bytes, timeouts, probes without an
// outcome), the graph's statistics after the shifts are those of the columns still shown, and
// the graph draws the line through the values.
#include "model/ModelTestEnv.h"

#include "gui/history/U_ImageBox.h"
#include "gui/history/U_NodeStatistics.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_MonitorProbes.h"
#include "monitor/U_Session.h"

#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <vector>

namespace {
// The graph in front and a status area, as the main window builds them, a session, and the
// program's probe list and engines (no ICMP engine: nothing is sent).
struct SessionEnv : ModelTestEnv {
    SessionEnv() : Box(nullptr) {
        Box.ConnectEvents();
        Box.UpdateEnabled = true;
        RegisterMonitorEngines();
        Session = new TSession;
        Sequence = new TSequence;
        Sequence->MasterTimer->setInterval(60000);
        TSequence::Probes = MonitoredServicesProbes();
        Panel.resize(900, 120);
        Graph = new TNodeStatistics(&Panel);
        Panel.addWidget(Graph);
        Graph->ConnectEvents();
        Panel.show();
        Graph->Activate();
        auto* view = NewView(QStringLiteral("Office"));
        auto* node = new TNode(Picture(), "Server.bmp", 200, 200, 32, 32, "srv", view, false);
        auto* intf = new TNodeInt(node, new TConnection(view), 16, 31, view, false, true);
        intf->SetIpAddress(QStringLiteral("127.0.0.1"));
        Service = intf->ServicesToMonitor.at(0);
    }
    ~SessionEnv() {
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
    }
    bool Black(int x, int y) const { return Graph->Image.pixelColor(x, y) == QColor(Qt::black); }
    QStackedWidget Panel;
    ClImageBox Box;
    TNodeStatistics* Graph;
    TServiceToMonitor* Service;
};
} // namespace

class tst_TurnaroundSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void manyPasses_data();
    void manyPasses();
};

void tst_TurnaroundSession::manyPasses_data() {
    // Every lateEvery-th pass is answered after 300 ms or more, every hugeEvery-th after more
    // than 65,535 ms (0: never); every 7th times out and every 11th has no outcome yet.
    QTest::addColumn<int>("passes");
    QTest::addColumn<int>("lateEvery");
    QTest::addColumn<int>("hugeEvery");
    QTest::newRow("quick answers") << 3000 << 0 << 0;
    QTest::newRow("late answers now and then") << 3000 << 97 << 0;
    QTest::newRow("answers beyond two bytes") << 3000 << 53 << 211;
    QTest::newRow("first late answer after the first shift") << 1700 << 1500 << 0;
}

void tst_TurnaroundSession::manyPasses() {
    QFETCH(int, passes);
    QFETCH(int, lateEvery);
    QFETCH(int, hugeEvery);
    SessionEnv env;
    TServiceToMonitor* s = env.Service;
    TServiceToMonitor::Select(s);
    const int columns = TServiceToMonitor::HistoryColumns, shift = HistoryShiftColumns;
    const int n = columns + 1;
    // What the service kept before, a plain array, and the statistics the graph keeps over it.
    std::vector<int32_t> array(size_t(n), 0);
    int maxT = -10, count = 0;
    double sum = 0;
    int shifts = 0, previous = -1;
    for (int pass = 1; pass <= passes; ++pass) {
        Sequence->Finished = true;
        Sequence->Start();
        Sequence->StepTimer->stop();
        const int c = Session->Column;
        if (c <= previous) {
            // The history shifted: the columns still shown move to the front and their
            // statistics are taken again.
            ++shifts;
            QCOMPARE(c, previous - shift + 1);
            const int last = std::min(columns - shift, n - 1 - shift);
            maxT = -10, count = 0, sum = 0;
            for (int i = 0; i <= last; ++i) {
                array[size_t(i)] = array[size_t(i + shift)];
                const int v = array[size_t(i)];
                maxT = std::max(maxT, v);
                if (v > 0) sum += v, ++count;
            }
        }
        previous = c;
        s->SendIcmpRequest();
        array[size_t(c)] = 0;
        if (pass % 7 == 0) {
            s->TimeOut();
            array[size_t(c)] = -1;
        } else if (pass % 11 != 0) {
            const double delay = hugeEvery && pass % hugeEvery == 0   ? 70000.0 + pass
                                 : lateEvery && pass % lateEvery == 0 ? 300.0 + pass % 3000
                                                                      : double(pass % 200) + 0.4;
            s->ReceivedIcmpReply(delay);
            const int t = int(std::llround(delay)) + 10;
            array[size_t(c)] = t;
            maxT = std::max(maxT, t);
            sum += t, ++count;
        }
        for (int x = -1; x <= n; ++x) {
            const int want = x >= 0 && x < n ? array[size_t(x)] : 0;
            if (s->TurnaroundAt(x) != want)
                QFAIL(qPrintable(QStringLiteral("pass %1, column %2: %3 where the array holds %4")
                                     .arg(pass).arg(x).arg(s->TurnaroundAt(x)).arg(want)));
        }
    }
    // The first shift comes at the pass after the column reached columns - shift - 1, then
    // every shift passes.
    const int first = columns - shift + 1;
    QCOMPARE(shifts, passes < first ? 0 : (passes - first) / shift + 1);
    QVERIFY(shifts > 0);
    QCOMPARE(int(s->Turnarounds.size()), n);
    QCOMPARE(s->ReplyCount, count);
    QCOMPARE(s->SumTurnaround, sum);
    QCOMPARE(s->MaxTurnaround, maxT);
    // Only the columns up to the highest written hold memory, as wide as the values need.
    QVERIFY(s->Turnarounds.StoredColumns() <= columns - shift + TTurnarounds::ChunkColumns);
    QCOMPARE(s->Turnarounds.CellBytes(), hugeEvery ? 4 : lateEvery ? 2 : 1);
    // The graph draws its line through the values of the columns shown.
    env.Graph->Graph();
    int checked = 0;
    for (int x = 1; x <= Session->Column; ++x) {
        const int a = array[size_t(x - 1)], b = array[size_t(x)];
        if (a > 0 && b > 0) {
            QVERIFY2(env.Black(x, env.Graph->Y(b)), qPrintable(QStringLiteral("column %1, %2 ms").arg(x).arg(b)));
            ++checked;
        }
    }
    QVERIFY(checked > Session->Column / 2);
    QCOMPARE(env.BugLines(), QStringList());
}

QTEST_MAIN(tst_TurnaroundSession)
#include "tst_TurnaroundSession.moc"
