// The network tree follows the model: whatever is added, removed, renamed, reordered, selected
// or changes its status shows in the tree's items, whether the tree was there while it happened
// or was made afterwards from the model; a model read in bulk gives the same tree.
#include "persistence/ModelEnv.h"

#include "core/U_GenProc.h"
#include "gui/tree/U_TreeView.h"
#include "model/U_Connection.h"
#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Reachability.h"
#include "model/U_Root.h"
#include "model/U_ServiceToMonitor.h"
#include "model/U_TreeData.h"

#include <QPixmap>
#include <QSignalSpy>
#include <QtTest>

namespace {
// One line per item in tree order: indentation by level, text, state index, "grey" for a node
// behind a failed one.
QString Dump(const QTreeWidget* tree) {
    QStringList lines;
    const std::function<void(const QTreeWidgetItem*, int)> walk = [&](const QTreeWidgetItem* item, int level) {
        QString line = QString(level * 2, QLatin1Char(' ')) + item->text(0) + QLatin1Char(' ') +
                       QString::number(StateIndex(item));
        if (item->foreground(0).color() == QColor(128, 128, 128)) line += QStringLiteral(" grey");
        lines << line;
        for (int c = 0; c < item->childCount(); ++c) walk(item->child(c), level + 1);
    };
    for (int i = 0; i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i), 0);
    return lines.join(QLatin1Char('\n'));
}

TNode* AddNode(TFormView* v, const QString& name) {
    QPixmap p(32, 32);
    p.fill(Qt::darkGray);
    return new TNode(p, QStringLiteral("Computer.bmp"), 100, 100, 32, 32, name, v, true);
}

TNodeInt* AddInterface(TNode* n, const QString& address) {
    auto* i = new TNodeInt(n, new TConnection(n->View), 0, 0, n->View, true, false);
    i->SetIpAddress(address);
    return i;
}

// Alpha: node a (10.0.0.1 with Ping), node b (an interface without address or services);
// Beta: node c without interfaces.
struct TFixture {
    TFormView *Alpha, *Beta;
    TNode *A, *B, *C;
    TNodeInt *IA, *IB;
    TServiceToMonitor* Ping;
    TFixture() {
        Alpha = new TFormView(QStringLiteral("Alpha"), 0, 0, true);
        A = AddNode(Alpha, QStringLiteral("a"));
        IA = AddInterface(A, QStringLiteral("10.0.0.1"));
        Ping = new TServiceToMonitorICMP(IA, ServicesList->Icmp());
        B = AddNode(Alpha, QStringLiteral("b"));
        IB = AddInterface(B, QStringLiteral("no ip address"));
        Beta = new TFormView(QStringLiteral("Beta"), 0, 0, true);
        C = AddNode(Beta, QStringLiteral("c"));
    }
};

enum class TOp { None, AddNode, RemoveNode, RenameNode, NewAddress, ServiceUp, RenameNetwork, Reorder, Drag, RemoveNetwork, Mark };

void Apply(TOp op, TFixture& f, ClTreeView* tree) {
    switch (op) {
    case TOp::None: break;
    case TOp::AddNode: AddInterface(AddNode(f.Alpha, QStringLiteral("d")), QStringLiteral("10.0.0.4")); break;
    case TOp::RemoveNode: f.A->Destroy(true); break;
    case TOp::RenameNode: f.B->SetName(QStringLiteral("bee")); break;
    case TOp::NewAddress: f.IA->SetIpAddress(QStringLiteral("10.0.0.9")); break;
    case TOp::ServiceUp:
        f.Ping->LastResult = UP;
        f.Ping->ShowStatus();
        break;
    case TOp::RenameNetwork: f.Beta->SetCaption(QStringLiteral("Gamma")); break;
    case TOp::Reorder: MoveNetwork(f.Beta, f.Alpha); break;
    case TOp::Drag: {
        // Beta is dragged onto Alpha as the user does it: a press on Beta, a drop on Alpha.
        tree->setCurrentItem(tree->Item(f.Beta));
        const QPoint at = tree->viewport()->mapTo(tree, tree->visualItemRect(tree->Item(f.Alpha)).center());
        tree->DragDrop(tree, at.x(), at.y());
        break;
    }
    case TOp::RemoveNetwork: f.Alpha->Destroy(true); break;
    case TOp::Mark:
        f.B->BehindNode = QStringLiteral("a");
        Q_EMIT ModelEvents()->TreeChanged(TreeData::Node, f.B);
        break;
    }
}
} // namespace

class tst_NetworkTree : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void followsTheModel_data();
    void followsTheModel();
    void currentFollowsTheSelection();
    void bulkReadingGivesTheSameTree();
    void closingEmptiesTheTree();
    void serviceBulletFollowsItsState();
    void rowsChangedOncePerStep();

private:
    std::unique_ptr<ModelEnv> Env;
};

void tst_NetworkTree::init() {
    Env = std::make_unique<ModelEnv>();
    App->State = App->Running;
}

void tst_NetworkTree::cleanup() {
    // No handler of the tree or the model failed on the way.
    const QStringList bugs = Env->Env->BugLines();
    App->Model->Close();
    Env.reset();
    QVERIFY2(bugs.isEmpty(), qPrintable(bugs.join(QLatin1Char('\n'))));
}

void tst_NetworkTree::followsTheModel_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("expected");
    const QString alpha = QStringLiteral("Alpha 4\n  a 4\n    10.0.0.1 4\n      Ping 4\n  b 4\n    no ip address 4");
    const QString beta = QStringLiteral("Beta 4\n  c 4");
    QTest::newRow("as made") << int(TOp::None) << alpha + QLatin1Char('\n') + beta;
    QTest::newRow("node added") << int(TOp::AddNode) << alpha + QStringLiteral("\n  d 4\n    10.0.0.4 4\n") + beta;
    QTest::newRow("node removed") << int(TOp::RemoveNode)
                                  << QStringLiteral("Alpha 4\n  b 4\n    no ip address 4\n") + beta;
    QTest::newRow("node renamed") << int(TOp::RenameNode)
                                  << QStringLiteral("Alpha 4\n  a 4\n    10.0.0.1 4\n      Ping 4\n  bee 4\n    no ip address 4\n") + beta;
    QTest::newRow("new address") << int(TOp::NewAddress)
                                 << QStringLiteral("Alpha 4\n  a 4\n    10.0.0.9 4\n      Ping 4\n  b 4\n    no ip address 4\n") + beta;
    // The service's bullet and the roll-up to its interface, node and network.
    QTest::newRow("service up") << int(TOp::ServiceUp)
                                << QStringLiteral("Alpha 3\n  a 3\n    10.0.0.1 3\n      Ping 3\n  b 4\n    no ip address 4\n") + beta;
    QTest::newRow("network renamed") << int(TOp::RenameNetwork) << alpha + QStringLiteral("\nGamma 4\n  c 4");
    QTest::newRow("networks reordered") << int(TOp::Reorder) << beta + QLatin1Char('\n') + alpha;
    QTest::newRow("network dragged") << int(TOp::Drag) << beta + QLatin1Char('\n') + alpha;
    QTest::newRow("network removed") << int(TOp::RemoveNetwork) << beta;
    QTest::newRow("node behind a failed one")
        << int(TOp::Mark) << QStringLiteral("Alpha 4\n  a 4\n    10.0.0.1 4\n      Ping 4\n  b 4 grey\n    no ip address 4\n") + beta;
}

void tst_NetworkTree::followsTheModel() {
    QFETCH(int, op);
    QFETCH(QString, expected);
    // One tree is there all along, the other is made from the model afterwards.
    ClTreeView following(nullptr);
    following.resize(300, 400);
    following.show();
    TFixture f;
    following.expandAll();
    Apply(TOp(op), f, &following);
    QCOMPARE(Dump(&following), expected);
    ClTreeView later(nullptr);
    QCOMPARE(Dump(&later), expected);
    // Each item stands for its object, and the object's entry is that item.
    const std::function<void(QTreeWidgetItem*)> check = [&](QTreeWidgetItem* item) {
        QCOMPARE(following.Item(ItemObject(item)), item);
        for (int c = 0; c < item->childCount(); ++c) check(item->child(c));
    };
    for (int i = 0; i < following.topLevelItemCount(); ++i) check(following.topLevelItem(i));
    // The model's order is the tree's.
    const std::vector<TFormView*> order = TreeData::Networks();
    QCOMPARE(int(order.size()), following.topLevelItemCount());
    for (int i = 0; i < int(order.size()); ++i) QCOMPARE(ItemObject(following.topLevelItem(i)), static_cast<void*>(order[size_t(i)]));
    if (op == int(TOp::Mark)) QCOMPARE(following.Item(f.B)->toolTip(0), TReachability::MarkHint(QStringLiteral("a")));
    if (op == int(TOp::Drag) || op == int(TOp::Reorder)) {
        // The moved network keeps its expansion.
        QVERIFY(following.Item(f.Beta)->isExpanded());
        QVERIFY(following.Item(f.Alpha)->isExpanded());
    }
}

void tst_NetworkTree::currentFollowsTheSelection() {
    ClTreeView tree(nullptr);
    tree.resize(300, 400);
    tree.show();
    TFixture f;
    // The network made last is current; selecting another makes that one current.
    QCOMPARE(tree.currentItem(), tree.Item(f.Beta));
    f.Alpha->Select(true);
    QCOMPARE(tree.currentItem(), tree.Item(f.Alpha));
    // A node or service shows as current only where it is in sight.
    f.A->Select(false);
    QCOMPARE(tree.currentItem(), tree.Item(f.Alpha));
    tree.expandAll();
    f.A->Select(false);
    QCOMPARE(tree.currentItem(), tree.Item(f.A));
    TServiceToMonitor::Select(f.Ping);
    QCOMPARE(tree.currentItem(), tree.Item(f.Ping));
    // Choosing a network in the tree selects its view; an interface selects itself and its node.
    tree.setCurrentItem(tree.Item(f.Beta));
    QCOMPARE(TFormView::GetSelected(), f.Beta);
    tree.setCurrentItem(tree.Item(f.IA));
    QCOMPARE(TNodeInt::GetSelected(), f.IA);
    QCOMPARE(TNode::GetSelected(), f.A);
    tree.setCurrentItem(tree.Item(f.IB));
    QCOMPARE(TNodeInt::GetSelected(), f.IB);
    QCOMPARE(TNode::GetSelected(), f.B);
    // A tree made later starts at the selected network.
    f.Alpha->Select(true);
    ClTreeView later(nullptr);
    QCOMPARE(later.currentItem(), later.Item(f.Alpha));
}

void tst_NetworkTree::bulkReadingGivesTheSameTree() {
    // The file's networks are read in bulk: the tree hears of each network and of its
    // completion, not of every object under it, and shows the same as a tree made afterwards.
    ClTreeView tree(nullptr);
    tree.resize(300, 400);
    tree.show();
    QSignalSpy added(ModelEvents(), &TModelEvents::TreeAdded);
    int filled = 0;
    QObject::connect(ModelEvents(), &TModelEvents::TreeNetworkFilled, &tree, [&] { ++filled; });
    QVERIFY(Env->Load(Env->Fixture(QStringLiteral("v150.mdl"))));
    QCOMPARE(TFormView::ClassVar().List.Count(), 2);
    QCOMPARE(added.count(), 2);
    QCOMPARE(filled, 2);
    ClTreeView later(nullptr);
    QCOMPARE(Dump(&tree), Dump(&later));
    // Everything the model holds is in the tree, in the model's order.
    int items = 0;
    for (TFormView* v : TFormView::ClassVar().List) {
        QTreeWidgetItem* vi = tree.Item(v);
        QCOMPARE(vi->childCount(), int(v->Nodes.size()));
        for (int n = 0; n < int(v->Nodes.size()); ++n) {
            TNode* node = v->Nodes[size_t(n)];
            QCOMPARE(vi->child(n), tree.Item(node));
            QCOMPARE(vi->child(n)->text(0), node->Name());
            const std::vector<TreeData::TEntry> ints = TreeData::Children({TreeData::Node, node});
            QCOMPARE(tree.Item(node)->childCount(), int(ints.size()));
            for (int i = 0; i < int(ints.size()); ++i) {
                auto* intf = static_cast<TNodeInt*>(ints[size_t(i)].Object);
                QTreeWidgetItem* ii = tree.Item(node)->child(i);
                QCOMPARE(ii, tree.Item(intf));
                QCOMPARE(ii->text(0), intf->IpAddress);
                QCOMPARE(StateIndex(ii), intf->Status + 1);
                QCOMPARE(ii->childCount(), int(intf->ServicesToMonitor.size()));
                for (int s = 0; s < ii->childCount(); ++s) {
                    QCOMPARE(ii->child(s), tree.Item(intf->ServicesToMonitor[size_t(s)]));
                    QCOMPARE(ii->child(s)->text(0), intf->ServicesToMonitor[size_t(s)]->Description());
                }
                items += 1 + ii->childCount();
            }
            ++items;
        }
        ++items;
    }
    QVERIFY(items > 10);
    // The first network is current, as the reading selects it.
    QCOMPARE(tree.currentItem(), tree.Item(TFormView::ClassVar().List[0]));
    // Read again (the model is closed first), the same.
    Env->Load(Env->Fixture(QStringLiteral("v150.mdl")));
    QCOMPARE(tree.topLevelItemCount(), 2);
    QCOMPARE(Dump(&tree), Dump(&later));
}

void tst_NetworkTree::closingEmptiesTheTree() {
    ClTreeView tree(nullptr);
    TFixture f;
    QCOMPARE(tree.topLevelItemCount(), 2);
    App->Model->Close();
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(!tree.Item(f.Alpha) && !tree.Item(f.A) && !tree.Item(f.Ping));
    // The tree still follows what comes next.
    auto* v = new TFormView(QStringLiteral("Next"), 0, 0, true);
    QCOMPARE(Dump(&tree), QStringLiteral("Next 4"));
    QCOMPARE(ItemObject(tree.topLevelItem(0)), static_cast<void*>(v));
}

void tst_NetworkTree::serviceBulletFollowsItsState() {
    // A service's item shows the bullet of its latest outcome; each change is one notice to the
    // tree, and an outcome like the one before is none.
    ClTreeView tree(nullptr);
    auto* v = new TFormView(QStringLiteral("Net"), 0, 0, true);
    TNodeInt* i = AddInterface(AddNode(v, QStringLiteral("A")), QStringLiteral("10.0.0.1"));
    auto* s = new TServiceToMonitorICMP(i, ServicesList->Icmp());
    QTreeWidgetItem* item = tree.Item(s);
    QVERIFY(item);
    QCOMPARE(StateIndex(item), 4);
    QCOMPARE(item->icon(0).cacheKey(), StateBullet(4).cacheKey());
    QCOMPARE(item->treeWidget(), &tree);
    int notices = 0; // about the service's own item; the roll-up notices for its parents are others
    QObject::connect(tree.model(), &QAbstractItemModel::dataChanged, &tree,
                     [&](const QModelIndex& topLeft) { notices += topLeft.internalPointer() == item; });
    const struct {
        int result, index, notices;
    } steps[] = {{UP, 3, 1}, {UP, 3, 1}, {LATE, 2, 2}, {DOWN, 1, 3}, {DOWN, 1, 3}, {UNKNOWN, 4, 4}};
    for (const auto& step : steps) {
        s->LastResult = step.result;
        s->ShowStatus();
        QCOMPARE(StateIndex(item), step.index);
        QCOMPARE(item->data(0, Qt::UserRole + 1).toInt(), step.index);
        QCOMPARE(item->icon(0).cacheKey(), StateBullet(step.index).cacheKey());
        QCOMPARE(notices, step.notices);
    }
    QCOMPARE(item->text(0), QStringLiteral("Ping"));
    QVERIFY(Env->Env->BugLines().isEmpty());
}

void tst_NetworkTree::rowsChangedOncePerStep() {
    // The status history image redraws once for each change of the rows in sight, however many
    // items it concerns, and not for what leaves the rows as they are.
    ClTreeView tree(nullptr);
    tree.resize(300, 400);
    tree.show();
    TFixture f;
    int changes = 0;
    QObject::connect(&tree, &ClTreeView::RowsChanged, &tree, [&] { ++changes; });
    const struct {
        const char* step;
        std::function<void()> act;
        int changes;
    } steps[] = {
        {"expand a network", [&] { tree.expandItem(tree.Item(f.Alpha)); }, 1},
        {"collapse it", [&] { tree.collapseItem(tree.Item(f.Alpha)); }, 1},
        {"expand all below the current item", [&] { tree.setCurrentItem(tree.Item(f.Alpha)); tree.ExpandAll(); }, 1},
        {"networks reordered", [&] { MoveNetwork(f.Beta, f.Alpha); }, 1},
        {"a network that stays in place", [&] { MoveNetwork(f.Beta, f.Alpha); }, 0},
        {"a status change", [&] { f.Ping->LastResult = UP; f.Ping->ShowStatus(); }, 0},
        {"a rename", [&] { f.A->SetName(QStringLiteral("aa")); }, 0},
    };
    for (const auto& step : steps) {
        changes = 0;
        step.act();
        QVERIFY2(changes == step.changes, step.step);
    }
    QVERIFY(tree.Item(f.IA)->isExpanded());
}

QTEST_MAIN(tst_NetworkTree)
#include "tst_NetworkTree.moc"
