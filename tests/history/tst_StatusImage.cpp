// The status strips of views, nodes, interfaces and services: colours per column as statuses
// are shown, the shift when the columns run out, the time scale's labels, the click texts,
// placement beside the tree rows, life with their owners and their size.
#include "model/ModelTestEnv.h"

#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "gui/tree/U_TreeView.h"
#include "gui/history/U_ImageBox.h"
#include "history/U_StatusImage.h"
#include "gui/history/U_TimeScale.h"
#include "model/U_Connection.h"
#include "model/U_ModelEvents.h"
#include "model/U_Node.h"
#include "model/U_ServiceToMonitor.h"
#include "monitor/U_Session.h"

#include <QAccessible>
#include <QDateTime>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {
// A probe list of one service that sends nothing: enough for the sequence start to run.
struct OneProbe : TProbeList {
    int Count() override { return 1; }
    void SendProbe(int) override {}
    void CheckTimeout(int) override {}
};

TDateTime At(int h, int m) { return ToDateTime(QDateTime(QDate(2026, 12, 22), QTime(h, m))); }

// A status area following the events, then a view with one node whose interface has a Ping service.
struct StripEnv : ModelTestEnv {
    StripEnv() : Box(nullptr) {
        Box.ConnectEvents();
        Box.UpdateEnabled = true;
        Session = new TSession;
        Sequence = new TSequence;
        Session->TimeOrigin = Session->StartTime = At(10, 17);
        View = NewView(QStringLiteral("Office"));
        Node = new TNode(Picture(), "Server.bmp", 200, 200, 32, 32, "srv", View, false);
        Intf = new TNodeInt(Node, new TConnection(View), 16, 31, View, false, true);
        Intf->SetIpAddress(QStringLiteral("10.0.0.5"));
        Service = Intf->ServicesToMonitor.at(0);
    }
    ~StripEnv() {
        TFormView::Close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete Sequence;
        Sequence = nullptr;
        delete Session;
        Session = nullptr;
        TSequence::Probes = nullptr;
    }
    // Shows a probe outcome in a column, the way a probe result does.
    void Show(int column, int result) {
        Session->Column = column;
        Service->LastResult = result;
        Service->ShowStatus();
    }
    // Expands the tree and places the strips beside its rows.
    void Place(int treeHeight = 400) {
        ClTreeView* tree = NetworkTree();
        tree->resize(300, treeHeight);
        tree->expandAll();
        tree->scrollToTop();
        tree->show();
        App->State = App->Running;
        Box.ImageUpdate();
    }
    QList<TStatusImage*> Strips() const {
        return {Service->StatusImage, Intf->StatusImage, Node->StatusImage, View->StatusImage};
    }
    ClImageBox Box;
    TFormView* View;
    TNode* Node;
    TNodeInt* Intf;
    TServiceToMonitor* Service;
};

QString Clicked;
} // namespace

class tst_StatusImage : public QObject {
    Q_OBJECT
private slots:
    void init() {
        Clicked.clear();
        MessageDlgAnswer = [](const QString& text) {
            Clicked = text;
            return MsgDlg::Ok;
        };
    }
    void cleanup() { MessageDlgAnswer = nullptr; }
    void coloursPerColumn();
    void changeOnly();
    void clickTexts_data();
    void clickTexts();
    void hoverHint();
    void shiftWhenFull();
    void timeScale_data();
    void timeScale();
    void timeScaleReadsTimesOnly();
    void rowsFollowTree();
    void stripLifetime();
};

void tst_StatusImage::coloursPerColumn() {
    StripEnv env;
    for (TStatusImage* s : env.Strips()) {
        QVERIFY(s);
        QCOMPARE(s->Width(), 1440);
        QCOMPARE(s->ColorAt(0), QColor(0xC0, 0xC0, 0xC0));
    }
    QCOMPARE(env.Service->StatusImage->Service, env.Service);
    QCOMPARE(env.Intf->StatusImage->NodeInt, env.Intf);
    QCOMPARE(env.Node->StatusImage->Node, env.Node);
    QCOMPARE(env.View->StatusImage->View, env.View);
    env.Show(0, UP);
    env.Show(1, LATE);
    env.Show(2, DOWN);
    env.Show(3, UNKNOWN);
    // The service's strip shows each probe's outcome; the others show their owner's status,
    // which keeps LATE over a single time-out until the retries are used up.
    const QColor green(0, 0x80, 0), blue(0, 0, 0xFF), red(0xFF, 0, 0), black(0, 0, 0), silver(0xC0, 0xC0, 0xC0);
    const QList<QColor> service{green, blue, red, black, silver};
    const QList<QColor> rolledUp{green, blue, blue, black, silver};
    const QList<TStatusImage*> strips = env.Strips();
    for (int i = 0; i < strips.size(); ++i)
        for (int x = 0; x < service.size(); ++x) QCOMPARE(strips[i]->ColorAt(x), i == 0 ? service[x] : rolledUp[x]);
    QCOMPARE(env.Service->StatusImage->ColorAt(1439), QColor(0xC0, 0xC0, 0xC0));
    // A new session clears every strip.
    env.Box.Initialize();
    for (TStatusImage* s : env.Strips()) QCOMPARE(s->At(0), TStatusImage::Background);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusImage::changeOnly() {
    // A column reports a change only when its colour moves, so an unchanged outcome paints nothing.
    StripEnv env;
    TStatusImage* s = env.Service->StatusImage;
    env.Service->LastResult = UP;
    QVERIFY(s->AddColor(5));
    QVERIFY(!s->AddColor(5));
    env.Service->LastResult = DOWN;
    QVERIFY(s->AddColor(5));
    QVERIFY(!s->AddColor(5));
    QCOMPARE(s->ColorAt(5), QColor(0xFF, 0, 0));
    QVERIFY(!s->AddColor(1440));
    QVERIFY(!s->AddColor(-1));
}

void tst_StatusImage::clickTexts_data() {
    QTest::addColumn<int>("strip"); // index into Strips()
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("text");
    QTest::newRow("service up run") << 0 << 1
                                    << "Service : Ping\r\n\r\nStatus : Good response\r\n\r\nFrom 10:17:00 untill 10:20:00 during 3 minutes ";
    QTest::newRow("service down") << 0 << 3
                                  << "Service : Ping\r\n\r\nStatus : No response\r\n\r\nFrom 10:20:00 untill 10:21:00 during 1 minute ";
    QTest::newRow("service unknown") << 0 << 4
                                     << "Service : Ping\r\n\r\nStatus : Not monitored\r\n\r\nFrom 10:21:00 untill 10:22:00 during 1 minute ";
    QTest::newRow("interface late") << 1 << 5
                                    << "Interface : 10.0.0.5\r\n\r\nStatus : Late response\r\n\r\nFrom 10:22:00 untill 10:23:00 during 1 minute ";
    QTest::newRow("node up over one time-out") << 2 << 3
                               << "Node : srv\r\n\r\nStatus : Good response from all interfaces\r\n\r\nFrom 10:17:00 untill 10:21:00 during 4 minutes ";
    QTest::newRow("network up") << 3 << 0
                                << "Network : Office\r\n\r\nStatus : Good response from all nodes\r\n\r\nFrom 10:17:00 untill 10:21:00 during 4 minutes ";
    QTest::newRow("network unknown") << 3 << 4
                                << "Network : Office\r\n\r\nStatus : No monitored nodes on this network\r\n\r\nFrom 10:21:00 untill 10:22:00 during 1 minute ";
    QTest::newRow("current column") << 0 << 5
                                    << "Service : Ping\r\n\r\nStatus : Late response\r\n\r\nFrom 10:22:00 untill 10:23:00 during 1 minute ";
    QTest::newRow("future") << 0 << 6 << "To know the future you have to be patient";
}

void tst_StatusImage::clickTexts() {
    QFETCH(int, strip);
    QFETCH(int, column);
    QFETCH(QString, text);
    StripEnv env;
    Sequence->MasterTimer->setInterval(60000);
    const int results[] = {UP, UP, UP, DOWN, UNKNOWN, LATE};
    for (int x = 0; x < 6; ++x) env.Show(x, results[x]);
    env.Place();
    TStatusImage* s = env.Strips()[strip];
    QVERIFY(s->Visible);
    QCOMPARE(env.Box.ImageAt(5 + column, s->Top + 3), s);
    env.Box.CanvasMouseDown(Qt::LeftButton, 5 + column, s->Top + 3);
    QCOMPARE(Clicked, text);
}

void tst_StatusImage::hoverHint() {
    StripEnv env;
    env.Show(0, UP);
    env.Place();
    env.Box.resize(900, 300);
    env.Box.show();
    QWidget* canvas = env.Box.Canvas();
    TStatusImage* s = env.Service->StatusImage;
    QVERIFY(s->Visible);
    const auto hintAt = [canvas](int x, int y) {
        QToolTip::hideText();
        QHelpEvent e(QEvent::ToolTip, QPoint(x, y), canvas->mapToGlobal(QPoint(x, y)));
        QCoreApplication::sendEvent(canvas, &e);
        return QToolTip::text();
    };
    const QString strip = QStringLiteral("<NodeStatusBar>\n\nShows condition of the selected interface, node or network.\n\n"
                                         "Red : no response.\n\nGreen : good reponse, within specified timeout.\n\n"
                                         "For more information, click at the StatusBar");
    // On any column of a strip, painted or not; between the strips the area's own hint.
    QCOMPARE(hintAt(5 + 0, s->Top + 2), strip);
    QCOMPARE(hintAt(5 + 700, env.View->StatusImage->Top + 5), strip);
    QCOMPARE(hintAt(5 + 10, s->Top + TStatusImage::Height + 2),
             QStringLiteral("<NodesStatusArea>\n\nShows status of all monitored interfaces, nodes and networks"));
    QToolTip::hideText();
}

void tst_StatusImage::shiftWhenFull() {
    StripEnv env;
    OneProbe probes;
    TSequence::Probes = &probes;
    Sequence->MasterTimer->setInterval(60000);
    const int width = 1440, shift = 60;
    // The last column before the shift point gets its colour; the next sequence start shifts.
    Sequence->Finished = true;
    Session->Column = width - shift - 3;
    Sequence->Start();
    QCOMPARE(Session->Column, width - shift - 2);
    env.Show(width - shift - 2, DOWN);
    Sequence->Finished = true;
    Sequence->Start();
    QCOMPARE(Session->Column, width - shift - 1);
    env.Show(width - shift - 1, LATE);
    env.Show(width - 1, UP); // a column that the shift leaves in place
    Session->Column = width - shift - 1;
    const TDateTime origin = Session->TimeOrigin;
    QList<QList<uint8_t>> before;
    for (TStatusImage* s : env.Strips()) before << QList<uint8_t>{s->At(width - shift - 2), s->At(width - shift - 1), s->At(width - 1)};
    QCOMPARE(before[0], (QList<uint8_t>{DOWN, LATE, UP}));
    Sequence->Finished = true;
    Sequence->Start();
    Sequence->StepTimer->stop();
    QCOMPARE(Session->Column, width - 2 * shift);
    QCOMPARE(Session->TimeOrigin, origin + shift * 60000.0 / 86400000.0);
    for (int i = 0; i < 4; ++i) {
        TStatusImage* s = env.Strips()[i];
        QCOMPARE(s->At(width - 2 * shift - 2), before[i][0]);
        QCOMPARE(s->At(width - 2 * shift - 1), before[i][1]);
        QCOMPARE(s->At(width - shift - 1), before[i][2]); // moved from the last column
        QCOMPARE(s->At(width - 1), before[i][2]);         // kept until painted again
    }
    // The time scale follows the new origin.
    QCOMPARE(env.Box.TimeScale->Texts().value(0), QStringLiteral("12:00")); // origin 11:17
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusImage::timeScale_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<TDateTime>("origin");
    QTest::addColumn<int>("firstLeft"); // label left of the first label
    QTest::addColumn<QStringList>("firstTexts");
    QTest::newRow("minute") << 60000 << At(10, 17) << 43 + 10 << QStringList{"11:00", "12:00", "13:00"};
    QTest::newRow("ten seconds") << 10000 << At(9, 55) << 30 + 10 << QStringList{"10:00", "10:10", "10:20"};
    QTest::newRow("on the hour") << 60000 << At(23, 0) << 60 + 10 << QStringList{"0:00", "1:00", "2:00"};
}

void tst_StatusImage::timeScale() {
    QFETCH(int, interval);
    QFETCH(TDateTime, origin);
    QFETCH(int, firstLeft);
    QFETCH(QStringList, firstTexts);
    QWidget parent;
    TTimeScale scale(&parent, Qt::white, 0);
    QCOMPARE(scale.Panel->height(), 16);
    QCOMPARE(scale.Panel->width(), 1440);
    scale.Draww(interval, origin);
    QCOMPARE(scale.Labels.size(), 1440 / 60 + 1);
    QCOMPARE(scale.Texts().mid(0, 3), firstTexts);
    QCOMPARE(scale.Labels[0]->x(), firstLeft);
    for (int i = 1; i < scale.Ticks.size(); ++i) QCOMPARE(scale.Ticks[i]->x() - scale.Ticks[i - 1]->x(), 60);
    QCOMPARE(scale.Ticks[0]->x(), firstLeft - 5);
    // A redraw replaces the labels rather than adding to them.
    scale.Draww(interval, origin);
    QCOMPARE(scale.Labels.size(), 25);
    QCOMPARE(parent.findChildren<QLabel*>().size(), 50);
}

// Assistive tools read the scale's times; its ticks are decoration and stay out.
void tst_StatusImage::timeScaleReadsTimesOnly() {
    QWidget parent;
    parent.resize(1500, 40);
    TTimeScale scale(&parent, Qt::white, 0);
    scale.Draww(60000, ToDateTime(QDateTime(QDate(2026, 12, 1), QTime(9, 30))));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(scale.Panel);
    QVERIFY(panel);
    QCOMPARE(panel->text(QAccessible::Name), QStringLiteral("Time scale"));
    QStringList read;
    int hidden = 0;
    for (int i = 0; i < panel->childCount(); ++i) {
        QAccessibleInterface* c = panel->child(i);
        if (c->state().invisible) {
            ++hidden;
            QCOMPARE(c->text(QAccessible::Name), QString());
            continue;
        }
        read << c->text(QAccessible::Name);
    }
    QCOMPARE(read, scale.Texts());
    QCOMPARE(hidden, int(scale.Ticks.size()));
}

void tst_StatusImage::rowsFollowTree() {
    StripEnv env;
    env.Place();
    const QList<TStatusImage*> s = env.Strips();
    // Rows from the top: network, node, interface, service.
    QCOMPARE(s[3]->Top, 1 * 16 + 14);
    QCOMPARE(s[2]->Top, 2 * 16 + 14);
    QCOMPARE(s[1]->Top, 3 * 16 + 14);
    QCOMPARE(s[0]->Top, 4 * 16 + 14);
    QCOMPARE(env.Box.Shown().size(), size_t(3));
    // A short tree shows only the rows that fit; the others are hidden again.
    env.Place(40);
    QVERIFY(s[3]->Visible && s[2]->Visible);
    QVERIFY(!s[1]->Visible && !s[0]->Visible);
    // The box follows the tree itself: a network collapsed or expanded by the user moves the
    // strips with no other call.
    env.Place();
    QVERIFY(s[0]->Visible);
    NetworkTree()->collapseItem(TreeItem(env.View));
    QVERIFY(s[3]->Visible && !s[2]->Visible && !s[1]->Visible && !s[0]->Visible);
    NetworkTree()->expandItem(TreeItem(env.View));
    QVERIFY(s[3]->Visible && s[2]->Visible && s[1]->Visible && s[0]->Visible);
    // Collapsing the network hides its objects' strips.
    env.Place();
    NetworkTree()->collapseAll();
    env.Box.ImageUpdate();
    QVERIFY(s[3]->Visible && !s[2]->Visible && !s[1]->Visible && !s[0]->Visible);
    // Nothing moves while updates are off (a model being closed).
    env.Box.UpdateEnabled = false;
    NetworkTree()->expandAll();
    env.Box.ImageUpdate();
    QVERIFY(!s[0]->Visible);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_StatusImage::stripLifetime() {
    const int before = TStatusImage::Instances;
    {
        StripEnv env;
        QCOMPARE(TStatusImage::Instances, before + 4);
        env.Place();
        QCOMPARE(env.Box.Shown().size(), size_t(3));
        env.Service->Destroy();
        QCOMPARE(TStatusImage::Instances, before + 3);
        // The destroyed service's strip is no longer among those painted.
        QCOMPARE(env.Box.Shown().size(), size_t(2));
        env.Node->Destroy(true);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(TStatusImage::Instances, before + 1);
    }
    QCOMPARE(TStatusImage::Instances, before);
}

QTEST_MAIN(tst_StatusImage)
#include "tst_StatusImage.moc"
