/*
 * Drives the Port Tester window with simulated clicks and key strokes and judges it by the lines
 * its result boxes show. Before each test a node with two loopback interfaces is built and
 * selected, and a window opened afterwards takes its addresses from that node. The TCP peer
 * answers from its own thread, while the UDP peer lives in the test's event loop and answers only
 * while a test is waiting there. Tests therefore click, wait until enough lines have arrived, and
 * then compare exact text. After the test the window's surroundings are dropped, so nothing
 * carries over to the next one.
 */
#include "gui/common/U_WidgetProc.h"
#include "app/U_FormMain.h"
#include "support/MainWindowEnv.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_GenProc.h"
#include "core/U_Regis.h"
#include "gui/editor/U_PopupMenus.h"
#include "model/ModelTestEnv.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_NodeInt.h"
#include "model/U_Services.h"
#include "tools/SilentNs.h"
#include "gui/tools/U_FormPortTester.h"
#include "gui/tools/U_FormSnmpMan.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Splitting an empty string would give one empty entry, so an empty memo is turned into an empty
// list. The waits below count lines and need zero to mean that nothing was shown.
QStringList Lines(const QPlainTextEdit* memo) {
    const QString text = memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// A line-based TCP server on loopback, on a thread of its own with plain blocking sockets:
// greets, answers every line, and when the client ends its sending side says goodbye on the
// still open other direction before it closes.
class TLinePeer {
public:
    // By the time the constructor returns, the socket is listening and Port is filled in. A client
    // may connect at once, even if the thread has not reached accept() yet, because the kernel
    // queues the connection.
    TLinePeer() {
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed structure leaves the port at 0, which makes the kernel choose a free one;
        // getsockname() then writes the chosen port back into it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(Listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(Listener, 1);
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&a), &len);
        Port = ntohs(a.sin_port);
        // Started last, since Serve() uses Listener. Lock and FReceived are declared after Thread
        // but are already built when the constructor body runs.
        Thread = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes an accept() that is still blocked, so join() also returns
    // when no client ever came. The descriptor is closed only after the join, so the thread cannot
    // work on a number that has been given out again.
    ~TLinePeer() {
        ::shutdown(Listener, SHUT_RDWR);
        Thread.join();
        ::close(Listener);
    }
    // Hands out a copy made under the lock, because the server thread may be appending at the same
    // moment.
    QByteArray Received() const {
        std::lock_guard<std::mutex> g(Lock);
        return FReceived;
    }
    quint16 Port = 0;
    // Written by the server thread and read by the test, hence atomic. It becomes true only on an
    // orderly end of the client's sending side; a timeout or an error leaves it false.
    std::atomic<bool> SawEnd{false};

private:
    // Serves one connection and then ends; a second client would be queued but not answered.
    void Serve() {
        const int c = ::accept(Listener, nullptr, nullptr);
        // Reached when the destructor shuts the listener down before a client has connected.
        if (c < 0) return;
        // Limits each recv() to 20 seconds, so a client that stays connected and silent cannot
        // hold up the destructor's join() for ever.
        timeval t{20, 0};
        ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        // With MSG_NOSIGNAL a send to a client that is already gone returns an error; without it
        // SIGPIPE would end the whole test program.
        const auto say = [c](const char* text) { ::send(c, text, std::strlen(text), MSG_NOSIGNAL); };
        say("220 nyvora test ready\r\n");
        // Counts the lines answered over the whole connection, not per recv() call.
        int answered = 0;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
            if (n <= 0) {
                // Zero means that the client ended its sending side; a negative result is a
                // timeout or an error, and then no goodbye is sent.
                SawEnd = n == 0;
                if (n == 0) say("221 bye\r\n");
                break;
            }
            // The bytes are stored before the answer goes out, so a test that has seen the answer
            // also finds its line in Received().
            std::lock_guard<std::mutex> g(Lock);
            FReceived.append(buffer, n);
            // Compares all line ends so far with the answers given, so a line split over two reads
            // is answered once and two lines in one read get two answers. After Helo there is one
            // line end and no answer yet, so one goes out; Quit makes it two against one, so one
            // more goes out.
            for (; FReceived.count("\r\n") > answered; ++answered) say("250 hello\r\n");
        }
        ::close(c);
    }
    int Listener = -1;
    std::thread Thread;
    mutable std::mutex Lock;
    QByteArray FReceived;
};

// A UDP peer on loopback: answers each datagram with Reply (or with the datagram itself), or
// stays silent.
class TUdpPeer : public QObject {
public:
    // A null reply, the default, means echo. The test is on null and not on empty, so an empty but
    // non-null reply would be sent as an empty datagram.
    explicit TUdpPeer(bool silent = false, QByteArray reply = QByteArray())
        : Silent(silent), Reply(std::move(reply)) {
        Socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        // Runs in the test's own event loop, so answers go out while the test waits in qWaitFor(),
        // not during the click itself.
        QObject::connect(&Socket, &QUdpSocket::readyRead, this, [this] {
            while (Socket.hasPendingDatagrams()) {
                // Sized to the waiting datagram, since readDatagram() drops whatever does not fit.
                QByteArray d(int(Socket.pendingDatagramSize()), '\0');
                QHostAddress from;
                quint16 port = 0;
                Socket.readDatagram(d.data(), d.size(), &from, &port);
                Datagrams << d;
                Ports << port;
                if (!Silent) Socket.writeDatagram(Reply.isNull() ? d : Reply, from, port);
            }
        });
    }
    QUdpSocket Socket;
    bool Silent;
    QByteArray Reply;
    // Datagrams and Ports grow together: the same index in both belongs to the same datagram, with
    // the sender's port in Ports.
    QList<QByteArray> Datagrams;
    QList<quint16> Ports;
};

// A port on loopback where nothing listens.
quint16 ClosedTcpPort() {
    // The listener closes when s goes out of scope, after its port number has been read, so a
    // later connect to that port is refused.
    QTcpServer s;
    s.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.serverPort();
}
// The UDP counterpart: the socket is bound just long enough to learn a free port number.
quint16 ClosedUdpPort() {
    QUdpSocket s;
    s.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    return s.localPort();
}

// The window is large enough for its fields; with NYVORA_GRAB_DIR set its picture is saved there.
void Grab(QWidget* w, const char* name) {
    const QSize needed = w->minimumSizeHint();
    // A failed check leaves only Grab(); the calling test is marked as failed but runs on to its
    // next line.
    QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(), name);
    const QString dir = qEnvironmentVariable("NYVORA_GRAB_DIR");
    if (!dir.isEmpty())
        QVERIFY(w->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

} // namespace

// QtTest runs init() and cleanup() around each test slot and initTestCase() once before them all.
// Slots ending in _data supply the rows for the slot of the same name.
class TestFormPortTester : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void servicesAndTemplates();
    void addressOfTheFirstInterface();
    void nodeWithoutInterfaces();
    void fieldsAreOnlyColoured();
    void tcpExchange();
    void tcpClosedPort();
    void tcpSilentPort();
    void tcpPortNotANumber();
    void udpExchange_data();
    void udpExchange();
    void udpClosedPort();
    void udpSilentPort();
    void sendWithoutConnection();
    void openedFromTheNodeMenu();
    void ip6Peers();

private:
    // Needs Env and a selected node, because the window fills its address fields from the
    // selection.
    TFormPortTester* Open();
    std::unique_ptr<ModelTestEnv> Env;
    // The node init() selected; cleanup() clears the pointer before Env goes, so it does not
    // outlive the environment it was built in.
    TNode* Node = nullptr;
};

void TestFormPortTester::initTestCase() {
    // The UDP entries come with the catalogue's start-up reading.
    bool hasUdp = false;
    // The entries are added only when the list holds no UDP service yet. Adding them twice would
    // break the exact list of three that servicesAndTemplates() expects.
    for (TService* s : *ServicesList)
        hasUdp = hasUdp || dynamic_cast<TServiceUdp*>(s);
    if (!hasUdp) AddUdpServices();
}

void TestFormPortTester::init() {
    Env = std::make_unique<ModelTestEnv>();
    TFormView* v = ModelTestEnv::NewView();
    Node = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32,
                     QStringLiteral("pc"), v, true);
    // The two interfaces get different addresses, so a test can tell that the window took the
    // first one and not the last.
    auto* first = new TNodeInt(Node, new TConnection(v), 0, 0, v, true, false);
    first->SetIpAddress(QStringLiteral("127.0.0.1"));
    auto* second = new TNodeInt(Node, new TConnection(v), 4, 0, v, true, false);
    second->SetIpAddress(QStringLiteral("127.0.0.9"));
    TNode::SetSelected(Node);
}

// Also called by hand in openedFromTheNodeMenu(); the second call by QtTest then finds Env empty
// and does nothing.
void TestFormPortTester::cleanup() {
    Node = nullptr;
    Env.reset();
}

// The window is created with Env->Owner as its owner, so this works only while Env exists.
// openedFromTheNodeMenu() drops Env and gets its windows through the menu instead.
TFormPortTester* TestFormPortTester::Open() {
    auto* f = new TFormPortTester(Env->Owner);
    f->Init();
    f->show();
    return f;
}

void TestFormPortTester::servicesAndTemplates() {
    TFormPortTester* f = Open();
    QCOMPARE(f->windowTitle(), QStringLiteral("Nyvora | Port Tester"));
    QCOMPARE(f->PageControl1->tabText(0), QStringLiteral("Tcp"));
    QCOMPARE(f->PageControl1->tabText(1), QStringLiteral("Udp"));
    QStringList tcp;
    for (int i = 0; i < f->CB_ServicesTcp->count(); ++i)
        tcp << f->CB_ServicesTcp->itemText(i);
    QCOMPARE(tcp,
             (QStringList{"echo", "ftp", "telnet", "smtp", "dns", "http", "pop3", "nntp", "imap", "ldap"}));
    QStringList udp;
    for (int i = 0; i < f->CB_ServicesUdp->count(); ++i)
        udp << f->CB_ServicesUdp->itemText(i);
    QCOMPARE(udp, (QStringList{"echo", "daytime", "qotd"}));
    // The first entry is selected: echo has no templates.
    QCOMPARE(f->E_PortNumberTcp->text(), QStringLiteral("7"));
    QCOMPARE(f->CB_DataToSendTcp->count(), 0);
    QCOMPARE(f->CB_DataToSendTcp->currentText(), QString());
    // Choosing ftp offers its ten commands, the first already in the data box.
    f->CB_ServicesTcp->setCurrentIndex(1);
    // setCurrentIndex() does not emit activated(), which Qt reserves for a choice made by the
    // user, so the test emits it to set off the window's reaction.
    Q_EMIT f->CB_ServicesTcp->activated(1);
    QCOMPARE(f->E_PortNumberTcp->text(), QStringLiteral("21"));
    QCOMPARE(f->CB_DataToSendTcp->count(), 10);
    // Index 9 is the last of the ten commands, so the list is checked at both ends.
    QCOMPARE(f->CB_DataToSendTcp->itemText(9), QStringLiteral("Quit"));
    QCOMPARE(f->CB_DataToSendTcp->currentText(), QStringLiteral("User <username>"));
    f->CB_ServicesUdp->setCurrentIndex(2);
    Q_EMIT f->CB_ServicesUdp->activated(2);
    QCOMPARE(f->E_PortNumberUdp->text(), QStringLiteral("17"));
    // The UDP choice has changed only its own page's port; the TCP page still shows ftp's 21.
    QCOMPARE(f->E_PortNumberTcp->text(), QStringLiteral("21"));
    QVERIFY(!f->B_ConnectUdp->isEnabled());
    QCOMPARE(f->B_Connect->text(), QStringLiteral("&Open"));
    f->close();
}

void TestFormPortTester::addressOfTheFirstInterface() {
    TFormPortTester* f = Open();
    QCOMPARE(f->E_IpAddressTcp->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f->E_IpAddressUdp->text(), QStringLiteral("127.0.0.1"));
    QCOMPARE(f->PageControl1->currentWidget(), f->TS_Tcp);
    // The cast gives both sides of QCOMPARE the same pointer type. Current has to follow the
    // visible page, which the next lines check by switching to the UDP page.
    QCOMPARE(f->Current, static_cast<TPortTester*>(f->TesterTcp.get()));
    f->PageControl1->setCurrentWidget(f->TS_Udp);
    QCOMPARE(f->Current, static_cast<TPortTester*>(f->TesterUdp.get()));
    f->close();
}

void TestFormPortTester::nodeWithoutInterfaces() {
    auto* bare = new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 300, 100, 32, 32,
                           QStringLiteral("bare"), TFormView::GetSelected(), true);
    // Replaces the selection made by init(), so the window finds a node without an address; both
    // fields must then stay empty.
    TNode::SetSelected(bare);
    TFormPortTester* f = Open();
    QCOMPARE(f->E_IpAddressTcp->text(), QString());
    QCOMPARE(f->E_IpAddressUdp->text(), QString());
    f->close();
}

void TestFormPortTester::fieldsAreOnlyColoured() {
    TFormPortTester* f = Open();
    f->E_PortNumberTcp->clear();
    // 70000 is above the highest port number, 65535, so the field turns yellow; the text is still
    // accepted. The next value typed is that limit itself, which must count as valid.
    QTest::keyClicks(f->E_PortNumberTcp, QStringLiteral("70000"));
    QCOMPARE(FieldColor(f->E_PortNumberTcp), clYellow);
    f->E_PortNumberTcp->clear();
    QTest::keyClicks(f->E_PortNumberTcp, QStringLiteral("65535"));
    QCOMPARE(FieldColor(f->E_PortNumberTcp), clWhite);
    f->E_IpAddressUdp->clear();
    QTest::keyClicks(f->E_IpAddressUdp, QStringLiteral("127.0.0"));
    QCOMPARE(FieldColor(f->E_IpAddressUdp), clYellow);
    QTest::keyClicks(f->E_IpAddressUdp, QStringLiteral(".1"));
    QCOMPARE(FieldColor(f->E_IpAddressUdp), clWhite);
    // An IPv6 address is one too, in any of its text forms; half of one is not.
    f->E_IpAddressTcp->clear();
    QTest::keyClicks(f->E_IpAddressTcp, QStringLiteral("2001:DB8:"));
    QCOMPARE(FieldColor(f->E_IpAddressTcp), clYellow);
    // Completes the half address to 2001:DB8::10.
    QTest::keyClicks(f->E_IpAddressTcp, QStringLiteral(":10"));
    QCOMPARE(FieldColor(f->E_IpAddressTcp), clWhite);
    QCOMPARE(f->E_IpAddressTcp->text(), QStringLiteral("2001:DB8::10")); // the field keeps what is typed
    // Choosing a service whitens the port again.
    f->E_PortNumberTcp->clear();
    QTest::keyClicks(f->E_PortNumberTcp, QStringLiteral("x"));
    QCOMPARE(FieldColor(f->E_PortNumberTcp), clYellow);
    Q_EMIT f->CB_ServicesTcp->activated(0);
    QCOMPARE(FieldColor(f->E_PortNumberTcp), clWhite);
    f->close();
}

// Follows one whole conversation by the number of lines in the result box: three after connecting,
// five after the first command, seven after the second and nine after closing. Each comparison
// looks only at the lines added since the last one.
void TestFormPortTester::tcpExchange() {
    TLinePeer peer;
    QVERIFY(peer.Port != 0);
    TFormPortTester* f = Open();
    f->CB_ServicesTcp->setCurrentIndex(3); // smtp
    Q_EMIT f->CB_ServicesTcp->activated(3);
    QCOMPARE(f->CB_DataToSendTcp->currentText(), QStringLiteral("Helo <smtpclientaddress>"));
    // Set after the service is chosen, because that choice writes the service's own port into the
    // field.
    f->E_PortNumberTcp->setText(QString::number(peer.Port));
    const QString port = QString::number(peer.Port);

    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    // The caption changes during the click itself, before the connection has been reported.
    QCOMPARE(f->B_Connect->text(), QStringLiteral("&Close"));
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsTcp).size() >= 3; }, 10000));
    QCOMPARE(Lines(f->M_ResultsTcp),
             (QStringList{"Got Connection on server port " + port, "Ready to send data",
                          "received data : 220 nyvora test ready"}));

    QTest::mouseClick(f->B_SendTcp, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsTcp).size() >= 5; }, 10000));
    // The command has 24 characters and goes out with CR and LF, which makes 26 bytes.
    QCOMPARE(Lines(f->M_ResultsTcp).mid(3), (QStringList{"26 bytes sent", "received data : 250 hello"}));
    QCOMPARE(peer.Received(), QByteArray("Helo <smtpclientaddress>\r\n"));

    // Enter in the data box sends as well.
    f->CB_DataToSendTcp->setEditText(QStringLiteral("Quit"));
    QTest::keyClick(f->CB_DataToSendTcp->lineEdit(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsTcp).size() >= 7; }, 10000));
    // Again the two bytes of the line end are counted: four for Quit and two more.
    QCOMPARE(Lines(f->M_ResultsTcp).mid(5), (QStringList{"6 bytes sent", "received data : 250 hello"}));

    // Close ends the sending side only: the server's last words still come in, then it closes.
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    // The button offers to open again at once, although the socket is still reading the server's
    // last line.
    QCOMPARE(f->B_Connect->text(), QStringLiteral("&Open"));
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsTcp).size() >= 9; }, 10000));
    // The peer sets the flag before it sends its goodbye, so it is surely set once that line is on
    // screen.
    QVERIFY(peer.SawEnd);
    QCOMPARE(Lines(f->M_ResultsTcp).mid(7), (QStringList{"received data : 221 bye", "Connection closed"}));
    QCOMPARE(f->TesterTcp->Socket, INVALID_SOCKET);
    // The TCP exchange must not write into the other page's result box.
    QVERIFY(Lines(f->M_ResultsUdp).isEmpty());
    QVERIFY(Env->BugLines().isEmpty());
    Grab(f, "PortTesterTcp");
    f->close();
}

void TestFormPortTester::tcpClosedPort() {
    TFormPortTester* f = Open();
    f->E_PortNumberTcp->setText(QString::number(ClosedTcpPort()));
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return !Lines(f->M_ResultsTcp).isEmpty(); }, 10000));
    // The expected text ends in a space, and it has to be the only line.
    QCOMPARE(Lines(f->M_ResultsTcp), QStringList{"cannot establish connection "});
    f->close();
}

// Checks that a connection attempt nobody answers reports nothing and can be given up. It is
// skipped without root, which a network namespace needs.
void TestFormPortTester::tcpSilentPort() {
    if (!TSilentNs::IsRoot()) QSKIP("a namespace of the test's own needs root");
    TSilentNs ns;
    QVERIFY2(ns.Ok, "cannot set up the silent namespace");
    TFormPortTester* f = Open();
    f->E_IpAddressTcp->setText(TSilentNs::Address());
    f->E_PortNumberTcp->setText(QStringLiteral("25"));
    // Taken before the click, so that packets sent earlier are not counted.
    const qint64 before = ns.SentPackets();
    QVERIFY(before >= 0);
    // On Linux a socket stays in the network namespace it was created in, so the attempt goes on
    // there after Inside() has returned.
    QVERIFY(ns.Inside([&] { QTest::mouseClick(f->B_Connect, Qt::LeftButton); }));
    QCOMPARE(f->B_Connect->text(), QStringLiteral("&Close"));
    // The kernel sends the SYN again only when the first one went unanswered.
    QVERIFY(QTest::qWaitFor([&] { return ns.SentPackets() >= before + 2; }, 15000));
    // Lets a report that is already queued reach the box before the box is compared with an empty
    // list.
    QCoreApplication::processEvents();
    QCOMPARE(Lines(f->M_ResultsTcp), QStringList());
    // The second click gives up the attempt that is still waiting.
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    QCOMPARE(f->B_Connect->text(), QStringLiteral("&Open"));
    f->close();
    // Carries out deletions that are still pending while ns exists; ns is torn down when the
    // function returns.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestFormPortTester::tcpPortNotANumber() {
    TFormPortTester* f = Open();
    f->E_PortNumberTcp->setText(QStringLiteral("smtp"));
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    // No wait is needed, since the text is converted within the click. The bad port ends up in the
    // bug list and not in the result box.
    QCOMPARE(Env->BugLines(),
             QStringList{TBugs::BugLine("TPortTester", "ConnectTo", "'smtp' is not a valid integer value")});
    QVERIFY(Lines(f->M_ResultsTcp).isEmpty());
    f->close();
}

void TestFormPortTester::udpExchange_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("shown");
    // The null reply makes the peer echo, so the window gets back hello with its line end and
    // shows it without.
    QTest::newRow("echoed") << QByteArray() << "received data : hello";
    QTest::newRow("line") << QByteArray("the answer\r\n") << "received data : the answer";
    // A reply shorter than a line end: the prefix is shown with nothing behind it.
    QTest::newRow("one byte") << QByteArray("x") << "received data : ";
}

void TestFormPortTester::udpExchange() {
    QFETCH(QByteArray, reply);
    QFETCH(QString, shown);
    TUdpPeer peer(false, reply);
    TFormPortTester* f = Open();
    f->PageControl1->setCurrentWidget(f->TS_Udp);
    f->E_PortNumberUdp->setText(QString::number(peer.Socket.localPort()));
    f->CB_DataToSendUdp->setEditText(QStringLiteral("hello"));
    QTest::mouseClick(f->B_SendUdp, Qt::LeftButton);
    // Looks for the line at any position, since status lines may stand before it.
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsUdp).contains(shown); }, 10000));
    QVERIFY(Lines(f->M_ResultsUdp).contains(QStringLiteral("7 bytes sent")));
    QCOMPARE(peer.Datagrams, QList<QByteArray>{QByteArray("hello\r\n")});
    // Every line goes out from a fresh socket.
    QTest::keyClick(f->CB_DataToSendUdp->lineEdit(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsUdp).count(shown) == 2; }, 10000));
    QCOMPARE(peer.Datagrams.size(), 2);
    // A fresh socket gets a new local port, which the peer sees as a different sender. The size
    // check above ensures that both entries exist.
    QVERIFY(peer.Ports[0] != peer.Ports[1]);
    QVERIFY(Lines(f->M_ResultsTcp).isEmpty());
    QVERIFY(Env->BugLines().isEmpty());
    // Only the echo row has a null reply, so the picture is taken once and not for each row.
    if (reply.isNull()) Grab(f, "PortTesterUdp");
    f->close();
}

void TestFormPortTester::udpClosedPort() {
    TFormPortTester* f = Open();
    f->PageControl1->setCurrentWidget(f->TS_Udp);
    f->E_PortNumberUdp->setText(QString::number(ClosedUdpPort()));
    f->CB_DataToSendUdp->setEditText(QStringLiteral("anyone"));
    QTest::mouseClick(f->B_SendUdp, Qt::LeftButton);
    // The port-unreachable answer shows as a failed read.
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsUdp).contains("TFormPortTesterError in Read "); },
                            10000));
    // The send itself succeeds, 6 characters and the line end, because the refusal arrives only
    // afterwards.
    QVERIFY(Lines(f->M_ResultsUdp).contains(QStringLiteral("8 bytes sent")));
    f->close();
}

void TestFormPortTester::udpSilentPort() {
    TUdpPeer peer(true);
    TFormPortTester* f = Open();
    f->PageControl1->setCurrentWidget(f->TS_Udp);
    f->E_PortNumberUdp->setText(QString::number(peer.Socket.localPort()));
    f->CB_DataToSendUdp->setEditText(QStringLiteral("quiet"));
    QTest::mouseClick(f->B_SendUdp, Qt::LeftButton);
    // First make sure that the datagram has arrived, so that the missing answer is due to the
    // peer's silence and not to a lost send.
    QVERIFY(QTest::qWaitFor([&] { return !peer.Datagrams.isEmpty(); }, 10000));
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsUdp).contains("Ready to send data"); }, 10000));
    QCoreApplication::processEvents();
    // The exact list shows that no received line and no error has been added.
    QCOMPARE(Lines(f->M_ResultsUdp), (QStringList{"7 bytes sent", "Ready to send data"}));
    f->close();
}

void TestFormPortTester::sendWithoutConnection() {
    TFormPortTester* f = Open();
    f->CB_DataToSendTcp->setEditText(QStringLiteral("nobody"));
    QTest::mouseClick(f->B_SendTcp, Qt::LeftButton);
    // The tester has no socket before Open is pressed, so the send fails within the click and
    // needs no wait.
    QCOMPARE(Lines(f->M_ResultsTcp), QStringList{"Error in Send : 10009 (Bad file descriptor)"});
    f->close();
}

void TestFormPortTester::ip6Peers() {
    // The testers reach peers on ::1 through IPv6 sockets, TCP and UDP.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress(QStringLiteral("::1")), 0));
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // The accepted socket is a child of the server and goes with it at the end of the test, so
        // nothing deletes it here.
        if (QTcpSocket* c = server.nextPendingConnection()) c->write("220 over ipv6\r\n");
    });
    QUdpSocket udp;
    QVERIFY(udp.bind(QHostAddress(QStringLiteral("::1")), 0));
    QObject::connect(&udp, &QUdpSocket::readyRead, &udp, [&] {
        while (udp.hasPendingDatagrams()) {
            QByteArray d(int(udp.pendingDatagramSize()), '\0');
            QHostAddress from;
            quint16 port = 0;
            udp.readDatagram(d.data(), d.size(), &from, &port);
            udp.writeDatagram(d, from, port);
        }
    });
    TFormPortTester* f = Open();
    f->E_IpAddressTcp->setText(QStringLiteral("::1"));
    f->E_PortNumberTcp->setText(QString::number(server.serverPort()));
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsTcp).size() >= 3; }, 10000));
    QCOMPARE(Lines(f->M_ResultsTcp),
             (QStringList{"Got Connection on server port " + QString::number(server.serverPort()), "Ready to send data",
                          "received data : 220 over ipv6"}));
    // Closes the TCP side before the same window is used for UDP.
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    f->PageControl1->setCurrentWidget(f->TS_Udp);
    f->E_IpAddressUdp->setText(QStringLiteral("::1"));
    f->E_PortNumberUdp->setText(QString::number(udp.localPort()));
    f->CB_DataToSendUdp->setEditText(QStringLiteral("hello"));
    QTest::mouseClick(f->B_SendUdp, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor([&] { return Lines(f->M_ResultsUdp).contains(QStringLiteral("received data : hello")); }, 10000));
    QVERIFY(Env->BugLines().isEmpty());
    f->close();
}

void TestFormPortTester::openedFromTheNodeMenu() {
    cleanup(); // the main window brings its own application objects
    MainWindowEnv env({}, {{"AutoLoadEnabled", 0}});
    TFormMain* w = env.Main;
    w->FormActivate();
    TFormView* v = TFormView::GetSelected();
    auto* node = new TNode(QPixmap(32, 32), "Computer.bmp", 100, 100, 32, 32, "pc", v, false);
    auto* intf = new TNodeInt(node, new TConnection(v), 0, 0, v, true, false);
    intf->SetIpAddress(QStringLiteral("127.0.0.1"));
    TLinePeer peer;
    node->ShowPopUp(10, 10);
    QCOMPARE(LastPopupMenu, PopupMenus()->PopupMenu1);
    QStringList captions;
    // Turns the menu into text, with a dash for a separator and a mark on hidden items, so that
    // one comparison covers order, captions and visibility.
    for (QAction* a : PopupMenus()->PopupMenu1->actions())
        captions << (a->isSeparator() ? QStringLiteral("-")
                                      : a->text() + (a->isVisible() ? "" : " (hidden)"));
    // Only the last three entries are compared, so entries added further up do not disturb the
    // test.
    QCOMPARE(captions.mid(captions.size() - 3), (QStringList{"-", "&Port Tester", "&Snmp Manager (hidden)"}));
    w->PU_PortTester->trigger();
    // The window is found as a child of the main window, which shows that the menu command made
    // the main window its parent.
    auto testers = w->findChildren<TFormPortTester*>();
    QCOMPARE(testers.size(), 1);
    TFormPortTester* f = testers.first();
    QVERIFY(f->isVisible());
    // The address comes from the node whose menu was opened.
    QCOMPARE(f->E_IpAddressTcp->text(), QStringLiteral("127.0.0.1"));
    f->E_PortNumberTcp->setText(QString::number(peer.Port));
    QTest::mouseClick(f->B_Connect, Qt::LeftButton);
    QVERIFY(QTest::qWaitFor(
        [&] { return Lines(f->M_ResultsTcp).contains("received data : 220 nyvora test ready"); }, 10000));
    // Each command opens another window.
    w->PU_PortTester->trigger();
    QCOMPARE(w->findChildren<TFormPortTester*>().size(), 2);
    // The hidden SNMP manager item still opens its window on the node's first interface.
    w->PU_SnmpManager->trigger();
    const auto managers = w->findChildren<TFormSnmpMan*>();
    QCOMPARE(managers.size(), 1);
    QVERIFY(managers.first()->isVisible());
    QCOMPARE(managers.first()->E_IpAddress->text(), QStringLiteral("127.0.0.1"));
}

QTEST_MAIN(TestFormPortTester)
#include "tst_FormPortTester.moc"
