// The model at a past moment: every node's, segment's and network's status and the model's at
// chosen moments of a log with status records, a midnight stamp, closing records and a node that
// never logged (literal tables); a segment takes the worst of the node interfaces connected to it,
// a node on two segments counts on both, a segment without connections is UNKNOWN. A moment that
// moves step by step (forwards, backwards, jumps) always equals the moment worked out afresh, and
// the live roll-ups give the same statuses from the same service statuses.
#include "LogFixture.h"
#include "core/U_GenProc.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "history/U_LogIndex.h"
#include "history/U_LogModel.h"
#include "history/U_Moment.h"
#include "model/ModelTestEnv.h"
#include "model/U_Node.h"
#include "model/U_NodeSettings.h"
#include "model/U_RollUp.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_Services.h"
#include "gui/views/P_Drag.h"

#include <QtTest>
#include <memory>

namespace {
// A drag from the node's picture to the segment: a connection and a new interface at ip.
TNodeInt* Connect(TNode* node, TSegment* segment, int x, const QString& ip) {
    static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
    Drag::Over(Views::Control(segment), QPoint(x, 1));
    Drag::Drop(Views::Control(segment), QPoint(x, 1));
    auto* i = dynamic_cast<TNodeInt*>(node->Interfaces.back());
    if (i) i->SetIpAddress(ip);
    return i;
}
TNode* NewNode(TFormView* view, const QString& name, int x) {
    return new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), x, 120, 32, 32, name, view, false);
}
TServiceToMonitor* PingOf(const TNodeInt* i) { return i->ServicesToMonitor.at(0); }
} // namespace

class tst_Moment : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<ModelTestEnv> Env;
    std::unique_ptr<TLogIndex> Index;
    TFormView *Office = nullptr, *Lab = nullptr;
    TSegment *S1 = nullptr, *S2 = nullptr, *S3 = nullptr, *S4 = nullptr;
    TNode *Alpha = nullptr, *Beta = nullptr, *Gamma = nullptr, *Delta = nullptr;
    TNodeInt *IAlpha = nullptr, *IBeta1 = nullptr, *IBeta2 = nullptr, *IGamma = nullptr, *IDelta = nullptr;

    QList<int> Nodes(const TMoment& m) const {
        return {m.NodeStatus(Alpha), m.NodeStatus(Beta), m.NodeStatus(Gamma), m.NodeStatus(Delta)};
    }
    QList<int> Segments(const TMoment& m) const {
        return {m.SegmentStatus(S1), m.SegmentStatus(S2), m.SegmentStatus(S3), m.SegmentStatus(S4)};
    }

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void rollUps_data();
    void rollUps();
    void movesEqualFreshMoments();
    void liveRollUpsAgree_data();
    void liveRollUpsAgree();
};

void tst_Moment::initTestCase() {
    QLocale::setDefault(QLocale::c());
    ResetDateTimeFormat();
    Env = std::make_unique<ModelTestEnv>();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Clear();
    App->DefaultInterface->Settings.Edit()->SelectedServices.Add(ServicesList->Icmp());
    // Office: S1 joins Alpha and Beta, S2 joins Beta (its second interface) and Gamma, S3 joins
    // nothing. Lab: S4 joins Delta, which never logged.
    Office = Env->NewView(QStringLiteral("Office"));
    Lab = Env->NewView(QStringLiteral("Lab"));
    S1 = new TSegment(60, 300, 700, 4, Office, QStringLiteral("s1"), false);
    S2 = new TSegment(60, 500, 700, 4, Office, QStringLiteral("s2"), false);
    S3 = new TSegment(60, 700, 700, 4, Office, QStringLiteral("s3"), false);
    S4 = new TSegment(60, 300, 700, 4, Lab, QStringLiteral("s4"), false);
    Alpha = NewNode(Office, QStringLiteral("Alpha"), 100);
    Beta = NewNode(Office, QStringLiteral("Beta"), 300);
    Gamma = NewNode(Office, QStringLiteral("Gamma"), 500);
    Delta = NewNode(Lab, QStringLiteral("Delta"), 100);
    IAlpha = Connect(Alpha, S1, 90, QStringLiteral("127.0.0.1"));
    IBeta1 = Connect(Beta, S1, 290, QStringLiteral("127.0.0.2"));
    IBeta2 = Connect(Beta, S2, 290, QStringLiteral("127.0.0.12"));
    IGamma = Connect(Gamma, S2, 490, QStringLiteral("127.0.0.3"));
    IDelta = Connect(Delta, S4, 90, QStringLiteral("127.0.0.4"));
    QVERIFY(IAlpha && IBeta1 && IBeta2 && IGamma && IDelta);
    QCOMPARE(Beta->Interfaces.size(), size_t(2));
    for (TNodeInt* i : {IAlpha, IBeta1, IBeta2, IGamma, IDelta}) QCOMPARE(i->ServicesToMonitor.size(), size_t(1));
    const TLogService a = LogServiceOf(PingOf(IAlpha)), b1 = LogServiceOf(PingOf(IBeta1)),
                      b2 = LogServiceOf(PingOf(IBeta2)), g = LogServiceOf(PingOf(IGamma));
    const QString name = App->ModelsDir + QStringLiteral("Moment.log");
    QVERIFY(WriteLog(name, {Rec(a, UNKNOWN, UP, Day(2026, 12, 22, 10)), Rec(b1, UNKNOWN, UP, Day(2026, 12, 22, 10)),
                            Rec(b2, UNKNOWN, UP, Day(2026, 12, 22, 10)), Rec(g, UNKNOWN, LATE, Day(2026, 12, 22, 10)),
                            Rec(b2, UP, DOWN, Day(2026, 12, 22, 11)), Rec(a, UP, LATE, Day(2026, 12, 22, 12)),
                            Rec(g, LATE, UP, Day(2026, 12, 22, 12)),
                            // A change seconds after midnight before the stamps, as the log writes it.
                            Rec(b2, DOWN, UP, Day(2026, 12, 23, 0, 0, 5)), Rec(a, LATE, LATE, Day(2026, 12, 23), 2),
                            Rec(b1, UP, UP, Day(2026, 12, 23), 2), Rec(b2, DOWN, DOWN, Day(2026, 12, 23), 2),
                            Rec(g, UP, UP, Day(2026, 12, 23), 2),
                            // The program closes.
                            Rec(a, LATE, UNKNOWN, Day(2026, 12, 23, 9)), Rec(b1, UP, UNKNOWN, Day(2026, 12, 23, 9)),
                            Rec(b2, UP, UNKNOWN, Day(2026, 12, 23, 9)), Rec(g, UP, UNKNOWN, Day(2026, 12, 23, 9))}));
    Index = std::make_unique<TLogIndex>();
    Index->Start(name);
    QVERIFY(Index->CatchUp(10000));
}

void tst_Moment::cleanupTestCase() {
    Index.reset();
    Env.reset();
}

void tst_Moment::rollUps_data() {
    QTest::addColumn<TDateTime>("at");
    QTest::addColumn<QList<int>>("nodes");    // Alpha, Beta, Gamma, Delta
    QTest::addColumn<QList<int>>("segments"); // S1, S2, S3, S4
    QTest::addColumn<QList<int>>("views");    // Office, Lab, the model
    QTest::addColumn<QList<int>>("counts");   // services DOWN, LATE, UP, UNKNOWN
    QTest::newRow("before the log") << Day(2026, 12, 22, 9) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}
                                    << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}
                                    << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN} << QList<int>{0, 0, 0, 5};
    QTest::newRow("first records") << Day(2026, 12, 22, 10) << QList<int>{UP, UP, LATE, UNKNOWN}
                                   << QList<int>{UP, LATE, UNKNOWN, UNKNOWN} << QList<int>{LATE, UNKNOWN, LATE}
                                   << QList<int>{0, 1, 3, 1};
    // Beta's second interface goes down: Beta and S2 with it, S1 stays up.
    QTest::newRow("one of two interfaces down") << Day(2026, 12, 22, 11, 30) << QList<int>{UP, DOWN, LATE, UNKNOWN}
                                                << QList<int>{UP, DOWN, UNKNOWN, UNKNOWN}
                                                << QList<int>{DOWN, UNKNOWN, DOWN} << QList<int>{1, 1, 2, 1};
    QTest::newRow("late and up") << Day(2026, 12, 22, 12) << QList<int>{LATE, DOWN, UP, UNKNOWN}
                                 << QList<int>{LATE, DOWN, UNKNOWN, UNKNOWN} << QList<int>{DOWN, UNKNOWN, DOWN}
                                 << QList<int>{1, 1, 2, 1};
    // The stamps repeat the statuses at midnight, before the change they were written after.
    QTest::newRow("the midnight stamps") << Day(2026, 12, 23) << QList<int>{LATE, DOWN, UP, UNKNOWN}
                                         << QList<int>{LATE, DOWN, UNKNOWN, UNKNOWN}
                                         << QList<int>{DOWN, UNKNOWN, DOWN} << QList<int>{1, 1, 2, 1};
    QTest::newRow("the change behind the stamps") << Day(2026, 12, 23, 0, 0, 5) << QList<int>{LATE, UP, UP, UNKNOWN}
                                                  << QList<int>{LATE, UP, UNKNOWN, UNKNOWN}
                                                  << QList<int>{LATE, UNKNOWN, LATE} << QList<int>{0, 1, 3, 1};
    QTest::newRow("closed") << Day(2026, 12, 23, 9) << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN}
                            << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN, UNKNOWN} << QList<int>{UNKNOWN, UNKNOWN, UNKNOWN}
                            << QList<int>{0, 0, 0, 5};
}

void tst_Moment::rollUps() {
    QFETCH(TDateTime, at);
    QFETCH(QList<int>, nodes);
    QFETCH(QList<int>, segments);
    QFETCH(QList<int>, views);
    QFETCH(QList<int>, counts);
    const TMoment m = MomentAt(Index.get(), at);
    QCOMPARE(Nodes(m), nodes);
    QCOMPARE(Segments(m), segments);
    QCOMPARE((QList<int>{m.ViewStatus(Office), m.ViewStatus(Lab), m.Model}), views);
    QCOMPARE((QList<int>{m.Counts[0], m.Counts[1], m.Counts[2], m.Counts[3]}), counts);
    // The pictures: labels in the nodes' colours, bars in the segments'.
    const TMomentPaint paint = MomentPaintOf(m);
    QCOMPARE(paint.Colours.value(Beta->Balloon), StatusColor(nodes[1]));
    QCOMPARE(paint.Bars.value(S2), StatusColor(segments[1]));
    QCOMPARE(paint.Bars.value(S3), StatusColor(UNKNOWN));
    // Nothing live moved.
    QCOMPARE(Alpha->Status, int(UNKNOWN));
    QCOMPARE(PingOf(IBeta2)->Status, int(UNKNOWN));
}

void tst_Moment::movesEqualFreshMoments() {
    // Playing forward in small steps, back, and jumps: each move gives what a fresh moment does,
    // and says whether anything shown changed.
    std::vector<TDateTime> path;
    for (TDateTime t = Day(2026, 12, 22, 9, 50); t < Day(2026, 12, 23, 9, 10); t += 7.0 / 1440) path.push_back(t);
    for (TDateTime t = Day(2026, 12, 23, 9, 10); t > Day(2026, 12, 22, 9); t -= 13.0 / 1440) path.push_back(t);
    for (TDateTime t : {Day(2026, 12, 22, 11, 30), Day(2026, 12, 23, 0, 0, 5), Day(2026, 12, 22, 10), Day(2026, 12, 24)})
        path.push_back(t);
    TMomentTracker tracker;
    TMoment previous;
    int changes = 0;
    for (size_t k = 0; k < path.size(); ++k) {
        const bool changed = tracker.MoveTo(Index.get(), path[k]);
        const TMoment fresh = MomentAt(Index.get(), path[k]);
        const TMoment& m = tracker.Moment();
        const QByteArray where = DateTimeToStr(path[k]).toUtf8();
        QVERIFY2(m.Services == fresh.Services, where);
        QVERIFY2(m.Interfaces == fresh.Interfaces, where);
        QVERIFY2(m.Nodes == fresh.Nodes, where);
        QVERIFY2(m.Segments == fresh.Segments, where);
        QVERIFY2(m.Views == fresh.Views, where);
        QCOMPARE(m.Model, fresh.Model);
        QVERIFY2(std::equal(std::begin(m.Counts), std::end(m.Counts), std::begin(fresh.Counts)), where);
        if (k > 0) QCOMPARE(changed, m.Services != previous.Services);
        changes += changed;
        previous = m;
        QVERIFY(!tracker.MoveTo(Index.get(), path[k])); // the same moment again: nothing moved
    }
    QVERIFY(changes >= 10);
    // A node drawn since: the next move takes the drawing of now (the log knows nothing of it).
    TNode* epsilon = NewNode(Office, QStringLiteral("Epsilon"), 700);
    TNodeInt* i = Connect(epsilon, S3, 690, QStringLiteral("127.0.0.5"));
    QVERIFY(i);
    QVERIFY(tracker.MoveTo(Index.get(), Day(2026, 12, 22, 11, 30)));
    QCOMPARE(tracker.Moment().NodeStatus(epsilon), int(UNKNOWN));
    QCOMPARE(tracker.Moment().SegmentStatus(S3), int(UNKNOWN));
    QCOMPARE(tracker.Moment().Services.size(), qsizetype(6));
    epsilon->Destroy(false);
    QVERIFY(tracker.MoveTo(Index.get(), Day(2026, 12, 22, 11, 30)));
    QCOMPARE(tracker.Moment().Services.size(), qsizetype(5));
    QVERIFY(!tracker.Moment().Nodes.contains(epsilon));
}

void tst_Moment::liveRollUpsAgree_data() {
    QTest::addColumn<TDateTime>("at");
    QTest::newRow("first records") << Day(2026, 12, 22, 10);
    QTest::newRow("one of two interfaces down") << Day(2026, 12, 22, 11, 30);
    QTest::newRow("late and up") << Day(2026, 12, 22, 12);
    QTest::newRow("closed") << Day(2026, 12, 23, 9);
}

void tst_Moment::liveRollUpsAgree() {
    // Given the moment's service statuses, the live objects roll up to the moment's statuses.
    QFETCH(TDateTime, at);
    const TMoment m = MomentAt(Index.get(), at);
    for (TNodeInt* i : {IAlpha, IBeta1, IBeta2, IGamma, IDelta}) {
        PingOf(i)->Status = m.ServiceStatus(PingOf(i));
        i->ShowStatus();
    }
    QCOMPARE((QList<int>{Alpha->Status, Beta->Status, Gamma->Status, Delta->Status}), Nodes(m));
    QCOMPARE((QList<int>{Office->Status, Lab->Status, App->Model->Status}), (QList<int>{m.ViewStatus(Office), m.ViewStatus(Lab), m.Model}));
    const auto live = [](const TNodeInt* i) { return i->Status; };
    QCOMPARE((QList<int>{SegmentRollUp(*S1, live), SegmentRollUp(*S2, live), SegmentRollUp(*S3, live), SegmentRollUp(*S4, live)}),
             Segments(m));
    for (TNodeInt* i : {IAlpha, IBeta1, IBeta2, IGamma, IDelta}) {
        PingOf(i)->Status = UNKNOWN;
        i->ShowStatus();
    }
}

QTEST_MAIN(tst_Moment)
#include "tst_Moment.moc"
