// The drawing as a dependency graph: dominators of small graphs, the home found from this
// computer's addresses or marked by hand, the failed node a node is unreachable behind, the
// marks on the page picture and in the tree, and the switch kept per model file.
#include "gui/tree/U_TreeView.h"
#include "gui/views/U_Controls.h"
#include "gui/views/U_ViewControls.h"
#include "model/U_Reachability.h"
#include "ModelTestEnv.h"
#include "core/U_GenProc.h"
#include "core/U_Regis.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "model/U_ServiceToMonitor.h"
#include "gui/views/P_Drag.h"

#include <QSettings>
#include <QTest>
#include <QTreeWidgetItem>

namespace {
QString Dominators(const QString& edges, const QList<int>& homes, int vertices) {
    TDependencyGraph g;
    g.Reset(vertices);
    for (const QString& e : edges.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        g.AddEdge(e.section(QLatin1Char('-'), 0, 0).toInt(), e.section(QLatin1Char('-'), 1, 1).toInt());
    for (int h : homes) g.AddHome(h);
    g.Solve();
    QStringList r;
    for (int v = 0; v < vertices; ++v) r << QString::number(g.Idom[size_t(v)]);
    return r.join(QLatin1Char(','));
}

// A drawn network: segments "home" and "far", router on both, monitor on home, host1 and
// host2 on far, and host3 joined straight to host2 (node to node).
struct TNet : ModelTestEnv {
    TNet(const QString& monitorAddress) {
        View = NewView(QStringLiteral("Net"));
        Home = new TSegment(40, 200, 500, 4, View, QStringLiteral("home"), false);
        Far = new TSegment(40, 500, 500, 4, View, QStringLiteral("far"), false);
        Router = AddNode(QStringLiteral("router"), 240, 320);
        Monitor = AddNode(QStringLiteral("monitor"), 80, 80);
        Host1 = AddNode(QStringLiteral("host1"), 120, 620);
        Host2 = AddNode(QStringLiteral("host2"), 360, 620);
        Host3 = AddNode(QStringLiteral("host3"), 600, 620);
        Wire(Router, Views::Control(Home), 200, QStringLiteral("10.9.0.2"));
        Wire(Router, Views::Control(Far), 200, QStringLiteral("10.9.1.1"));
        Wire(Monitor, Views::Control(Home), 40, monitorAddress);
        Wire(Host1, Views::Control(Far), 80, QStringLiteral("10.9.1.2"));
        Wire(Host2, Views::Control(Far), 320, QStringLiteral("10.9.1.3"));
        Wire(Host3, Views::Control(Host2), 16, QStringLiteral("10.9.2.4"));
    }
    ~TNet() { Reachability()->SetSuppress(false); }
    TNode* AddNode(const QString& name, int left, int top) {
        QPixmap picture(32, 32);
        picture.fill(Qt::yellow); // unlike the grey of the mark
        return new TNode(picture, QStringLiteral("Computer.bmp"), left, top, 32, 32, name, View, false);
    }
    static void Wire(TNode* node, QWidget* target, int x, const QString& address) {
        static_cast<TFrameImage*>(Views::Control(node))->MouseDown(Qt::LeftButton, {}, 10, 31);
        Drag::Over(target, QPoint(x, 1));
        Drag::Drop(target, QPoint(x, 1));
        dynamic_cast<TNodeInt*>(node->Interfaces.back())->SetIpAddress(address);
    }
    static void SetStatus(TNode* node, int status) {
        for (TRootInt* ri : node->Interfaces)
            for (TServiceToMonitor* s : dynamic_cast<TNodeInt*>(ri)->ServicesToMonitor) s->Status = s->LastResult = status;
    }
    static QString Names(const std::vector<TNode*>& nodes) {
        QStringList r;
        for (TNode* n : nodes) r << n->Name();
        return r.join(QLatin1Char(','));
    }
    TFormView* View = nullptr;
    TSegment *Home = nullptr, *Far = nullptr;
    TNode *Router = nullptr, *Monitor = nullptr, *Host1 = nullptr, *Host2 = nullptr, *Host3 = nullptr;
};
} // namespace

class tst_Reachability : public QObject {
    Q_OBJECT
private slots:
    void Graph_data();
    void Graph();
    void BehindFailedRouter();
    void MarkedHome();
    void HomeByOwnAddress_data();
    void HomeByOwnAddress();
    void SettingsPerModelFile();
};

void tst_Reachability::Graph_data() {
    QTest::addColumn<QString>("edges");
    QTest::addColumn<QList<int>>("homes");
    QTest::addColumn<int>("vertices");
    QTest::addColumn<QString>("idom");
    QTest::newRow("chain") << "0-1 1-2 2-3" << QList<int>{0} << 4 << "-1,0,1,2";
    QTest::newRow("two paths") << "0-1 0-2 1-3 2-3" << QList<int>{0} << 4 << "-1,0,0,0";
    QTest::newRow("parallel connections") << "0-1 0-1 1-2" << QList<int>{0} << 3 << "-1,0,1";
    QTest::newRow("ring behind a cut vertex") << "0-1 1-2 2-3 3-1 3-4" << QList<int>{0} << 5 << "-1,0,1,1,3";
    QTest::newRow("two homes") << "0-2 1-2 2-3" << QList<int>{0, 1} << 4 << "-1,-1,-1,2";
    QTest::newRow("home on a ring") << "0-1 1-2 2-0 2-3" << QList<int>{1} << 4 << "1,-1,1,2";
    QTest::newRow("not reached") << "0-1 2-3" << QList<int>{0} << 4 << "-1,0,-1,-1";
    QTest::newRow("no home") << "0-1 1-2" << QList<int>{} << 3 << "-1,-1,-1";
}

void tst_Reachability::Graph() {
    QFETCH(QString, edges);
    QFETCH(QList<int>, homes);
    QFETCH(int, vertices);
    QFETCH(QString, idom);
    QCOMPARE(Dominators(edges, homes, vertices), idom);
}

void tst_Reachability::BehindFailedRouter() {
    TNet net(QStringLiteral("127.0.0.1"));
    TReachability* r = Reachability();
    QVERIFY(r->HasLocalHome());
    QCOMPARE(TNet::Names(r->NodesBehind(net.Router)), QStringLiteral("host1,host2,host3"));
    QCOMPARE(TNet::Names(r->NodesBehind(net.Host2)), QStringLiteral("host3"));
    QCOMPARE(TNet::Names(r->NodesBehind(net.Monitor)), QString()); // nothing waits on the home: it never counts as failed

    for (TNode* n : {net.Router, net.Monitor, net.Host1, net.Host2, net.Host3}) TNet::SetStatus(n, UP);
    TNet::SetStatus(net.Router, DOWN);
    QCOMPARE(r->FailedAbove(net.Host3, false), net.Router);
    QCOMPARE(r->FailedAbove(net.Router, false), nullptr);
    QCOMPARE(r->FailedAbove(net.Monitor, false), nullptr);
    // A second failed node further out: the one closest to the home is named.
    TNet::SetStatus(net.Host2, DOWN);
    QCOMPARE(r->FailedAbove(net.Host3, false), net.Router);
    TNet::SetStatus(net.Host2, UP);

    // One service of the router still up: not failed. A latest outcome of DOWN counts only
    // while a status change is being decided.
    auto* routerHome = dynamic_cast<TNodeInt*>(net.Router->Interfaces.at(0));
    routerHome->ServicesToMonitor.at(0)->Status = UP;
    QCOMPARE(r->FailedAbove(net.Host1, false), nullptr);
    QCOMPARE(r->FailedAbove(net.Host1, true), net.Router);
    routerHome->ServicesToMonitor.at(0)->Status = DOWN;

    // The marks follow only with the switch on.
    r->RefreshMarks();
    QCOMPARE(net.Host1->BehindNode, QString());
    r->SetSuppress(true);
    QCOMPARE(net.Host1->BehindNode, QStringLiteral("router"));
    QCOMPARE(net.Host3->BehindNode, QStringLiteral("router"));
    QCOMPARE(net.Router->BehindNode, QString());
    QVERIFY(TreeItem(net.Host1));
    QCOMPARE(TreeItem(net.Host1)->foreground(0).color(), QColor(128, 128, 128));
    QVERIFY(TreeItem(net.Host1)->toolTip(0).startsWith(QLatin1String("Unreachable behind router: ")));
    QVERIFY(Views::Picture(net.Host1)->toolTip().startsWith(QLatin1String("Unreachable behind router: ")));
    // The page picture: the grey disc in the top-right corner of the marked node only.
    auto discPixel = [&](TNode* n) {
        const QImage page = net.View->PageImage();
        const QRect p = Views::Picture(n)->geometry();
        return page.pixelColor(p.right() - 4, p.top() + 5);
    };
    QCOMPARE(discPixel(net.Host1), QColor(128, 128, 128));
    QCOMPARE(discPixel(net.Router), QColor(Qt::yellow));

    // The router back: the marks go at the next refresh after the status shows.
    TNet::SetStatus(net.Router, UP);
    Q_EMIT ModelEvents()->ServiceShown(routerHome->ServicesToMonitor.at(0));
    QVERIFY(QTest::qWaitFor([&] { return net.Host1->BehindNode.isEmpty(); }));
    QCOMPARE(TreeItem(net.Host1)->foreground(0), QBrush());
    QCOMPARE(discPixel(net.Host1), QColor(Qt::yellow));
}

void tst_Reachability::MarkedHome() {
    TNet net(QStringLiteral("10.9.0.9")); // no address of this computer in the drawing
    TReachability* r = Reachability();
    QVERIFY(!r->HasLocalHome());
    TNet::SetStatus(net.Router, DOWN);
    QCOMPARE(r->FailedAbove(net.Host1, false), nullptr);
    r->SetMarkedHome(net.Monitor, true);
    QVERIFY(r->MarkedHome(net.Monitor));
    QCOMPARE(r->FailedAbove(net.Host1, false), net.Router);
    // Marked on the far side instead, the router separates the home segment's nodes.
    r->SetMarkedHome(net.Monitor, false);
    r->SetMarkedHome(net.Host1, true);
    QCOMPARE(r->FailedAbove(net.Monitor, false), net.Router);
    QCOMPARE(r->FailedAbove(net.Host3, false), nullptr);
    r->SetMarkedHome(net.Host1, false);
}

void tst_Reachability::HomeByOwnAddress_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("home");
    QTest::newRow("ipv4 loopback") << "127.0.0.1" << true;
    QTest::newRow("ipv6 loopback") << "::1" << true;
    QTest::newRow("ipv6 of another host") << "2001:db8::9" << false;
    QTest::newRow("ipv4 of another host") << "10.9.0.9" << false;
}

void tst_Reachability::HomeByOwnAddress() {
    // The monitor node is the home when one of its addresses is this computer's, of either
    // family (the test runs where lo is up, with ::1).
    QFETCH(QString, address);
    QFETCH(bool, home);
    TNet net(address);
    TReachability* r = Reachability();
    QCOMPARE(r->HasLocalHome(), home);
    for (TNode* n : {net.Router, net.Monitor, net.Host1, net.Host2, net.Host3}) TNet::SetStatus(n, UP);
    TNet::SetStatus(net.Router, DOWN);
    QCOMPARE(r->FailedAbove(net.Host1, false), home ? net.Router : nullptr);
}

void tst_Reachability::SettingsPerModelFile() {
    TNet net(QStringLiteral("10.9.0.9"));
    TReachability* r = Reachability();
    r->SetModelFile(QStringLiteral("/models/a.mdl"));
    r->SetSuppress(true);
    r->SetMarkedHome(net.Monitor, true);
    {
        QSettings s(TRegis::SettingsFile, QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("1.5/Dependencies/%2Fmodels%2Fa.mdl/SuppressBehindFailed")).toString(), QStringLiteral("1"));
        QCOMPARE(s.value(QStringLiteral("1.5/Dependencies/%2Fmodels%2Fa.mdl/HomeNodes")).toString(), QStringLiteral("Net\tmonitor"));
    }
    // Another model file starts with the switch off and no mark; the first one reads its own back.
    Q_EMIT ModelEvents()->ModelClosed();
    r->SetModelFile(QStringLiteral("/models/b.mdl"));
    QVERIFY(!r->Suppress());
    QVERIFY(!r->MarkedHome(net.Monitor));
    Q_EMIT ModelEvents()->ModelClosed();
    r->SetModelFile(QStringLiteral("/models/a.mdl"));
    QVERIFY(r->Suppress());
    QVERIFY(r->MarkedHome(net.Monitor));
    // Saved under a new name, the model takes its settings along.
    r->SetModelFile(QStringLiteral("/models/c.mdl"));
    QSettings s(TRegis::SettingsFile, QSettings::IniFormat);
    QCOMPARE(s.value(QStringLiteral("1.5/Dependencies/%2Fmodels%2Fc.mdl/SuppressBehindFailed")).toString(), QStringLiteral("1"));
    Q_EMIT ModelEvents()->ModelClosed();
    QVERIFY(!r->Suppress());
}

QTEST_MAIN(tst_Reachability)
#include "tst_Reachability.moc"
