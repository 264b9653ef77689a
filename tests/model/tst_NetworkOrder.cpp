// The order of the networks is the model's own: moving one changes what the web pages list and
// what the model file writes, with no network tree in the process.
#include "persistence/ModelEnv.h"

#include "model/U_FormView.h"
#include "model/U_ModelEvents.h"
#include "model/U_TreeData.h"
#include "web/U_WebModel.h"

#include <QApplication>
#include <QTreeWidget>
#include <QtTest>

namespace {
bool AnyTreeWidget() {
    for (QWidget* w : QApplication::allWidgets())
        if (qobject_cast<QTreeWidget*>(w)) return true;
    return false;
}

QString Captions(const std::vector<TFormView*>& views) {
    QStringList c;
    for (TFormView* v : views) c << v->Caption();
    return c.join(QLatin1Char(','));
}

// The captions of the [Forms] section of a saved model file, in file order.
QString SavedForms(const QByteArray& file) {
    QStringList c;
    bool in = false;
    for (const QByteArray& raw : file.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            in = line == "[Forms]";
            continue;
        }
        if (in && !line.isEmpty()) c << QString::fromUtf8(line.split('\t').value(0));
    }
    return c.join(QLatin1Char(','));
}
} // namespace

class tst_NetworkOrder : public QObject {
    Q_OBJECT
private slots:
    void moveNetwork_data();
    void moveNetwork();
};

void tst_NetworkOrder::moveNetwork_data() {
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("order");
    QTest::addColumn<bool>("changed");
    // The source goes just before the target.
    QTest::newRow("last before first") << 3 << 0 << "D,A,B,C" << true;
    QTest::newRow("first before last") << 0 << 3 << "B,C,A,D" << true;
    QTest::newRow("second before fourth") << 1 << 3 << "A,C,B,D" << true;
    QTest::newRow("third before second") << 2 << 1 << "A,C,B,D" << true;
    QTest::newRow("before its follower: in place") << 1 << 2 << "A,B,C,D" << false;
    QTest::newRow("onto itself") << 2 << 2 << "A,B,C,D" << false;
    QTest::newRow("no target") << 1 << -1 << "A,B,C,D" << false;
}

void tst_NetworkOrder::moveNetwork() {
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(QString, order);
    QFETCH(bool, changed);
    ModelEnv env;
    std::vector<TFormView*> views;
    for (const char* c : {"A", "B", "C", "D"}) views.push_back(new TFormView(QString::fromLatin1(c), 0, 0, true));
    QVERIFY(!AnyTreeWidget());
    App->Model->Changed = false;
    int reordered = 0;
    QObject scope;
    QObject::connect(ModelEvents(), &TModelEvents::NetworksReordered, &scope, [&] { ++reordered; });
    MoveNetwork(views[size_t(source)], target < 0 ? nullptr : views[size_t(target)]);
    QCOMPARE(Captions(TreeData::Networks()), order);
    std::vector<TFormView*> registry;
    for (TFormView* v : TFormView::ClassVar().List) registry.push_back(v);
    QCOMPARE(Captions(registry), order);
    // An order that did not move is no change of the model; a real move is one notice.
    QCOMPARE(App->Model->Changed, changed);
    QCOMPARE(reordered, changed ? 1 : 0);
    // The web pages list the networks in the model's order.
    std::vector<TWebNetwork> networks;
    WebModelSource()->FillNetworks(networks, 0);
    QStringList web;
    for (const TWebNetwork& n : networks) web << n.Caption;
    QCOMPARE(web.join(QLatin1Char(',')), order);
    // The model file writes them in it.
    const QString path = env.Models() + QStringLiteral("order.mdl");
    QVERIFY(env.SaveAs(path));
    QCOMPARE(SavedForms(ModelEnv::Read(path)), order);
    // Read back, the order stays.
    QVERIFY(env.Load(path));
    QCOMPARE(Captions(TreeData::Networks()), order);
    QVERIFY(!AnyTreeWidget());
}

QTEST_MAIN(tst_NetworkOrder)
#include "tst_NetworkOrder.moc"
