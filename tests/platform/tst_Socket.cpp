// The event-driven socket layer on loopback: the Windows Sockets event meanings the owners are
// written against (connect outcome, one FD_READ per read, close, accept) and no SIGPIPE.
#include "platform/P_Socket.h"

#include "support/EventPasses.h"

#include <QElapsedTimer>
#include <QTest>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <sys/resource.h>
#include <algorithm>
#include <sys/ioctl.h>
#include <vector>

namespace {

struct TEvent {
    TSocket Socket;
    int Event;
    int Error;
};

class TRecorder : public TSocketOwner {
public:
    std::vector<TEvent> Events;
    std::function<void(TSocket, int, int)> OnEvent;
    void SocketEvent(TSocket socket, int event, int error) override {
        Events.push_back({socket, event, error});
        if (OnEvent) OnEvent(socket, event, error);
    }
    int Count(int event, TSocket s = INVALID_SOCKET) const {
        int n = 0;
        for (const auto& e : Events)
            if (e.Event == event && (s == INVALID_SOCKET || e.Socket == s)) ++n;
        return n;
    }
    const TEvent* First(int event) const {
        for (const auto& e : Events)
            if (e.Event == event) return &e;
        return nullptr;
    }
};

// Bytes waiting to be read on a socket.
int Pending(TSocket s) {
    int n = -1;
    return ::ioctl(s, FIONREAD, &n) == 0 ? n : -1;
}

// A listening socket on 127.0.0.1 with a free port.
TSocket ListenLoopback(TSocketOwner* owner, TInetAddr& where) {
    const TSocket s = Sock::Open(Sock::Tcp);
    TInetAddr a{Sock::InetAddr("127.0.0.1"), 0};
    if (s == INVALID_SOCKET || Sock::Bind(s, a) != 0 || Sock::Listen(s, 5) != 0) return INVALID_SOCKET;
    Sock::AsyncSelect(s, owner, FD_ALL);
    Sock::LocalAddress(s, &where);
    return s;
}

} // namespace

class tst_Socket : public QObject {
    Q_OBJECT
private slots:
    void ErrorTexts_data();
    void ErrorTexts();
    void Addresses();
    void TcpDialogue();
    void RefusedConnect();
    void ResetPeerNoSigpipe();
    void DatagramTooLong();
    void ManySockets();
    void OutOfDescriptors();
};

void tst_Socket::Addresses() {
    QCOMPARE(Sock::InetNtoa(Sock::InetAddr("127.1.2.3")), QStringLiteral("127.1.2.3"));
    QCOMPARE(Sock::InetAddr("no address"), INADDR_NONE_);
    QCOMPARE(Sock::InetAddr(""), INADDR_NONE_);
    // Leading zeros are octal to the classic parser, so the dotted text comes back different.
    QCOMPARE(Sock::InetNtoa(Sock::InetAddr("127.0.0.010")), QStringLiteral("127.0.0.8"));
}

void tst_Socket::TcpDialogue() {
    TRecorder server, client;
    TInetAddr where;
    const TSocket listener = ListenLoopback(&server, where);
    QVERIFY(listener != INVALID_SOCKET);

    const TSocket c = Sock::Open(Sock::Tcp);
    QCOMPARE(Sock::AsyncSelect(c, &client, FD_ALL), 0);
    QCOMPARE(Sock::Connect(c, where), -1);
    QCOMPARE(Sock::LastError(), int(WSAEWOULDBLOCK));
    QVERIFY(client.Events.empty()); // nothing arrives inside the call

    TSocket accepted = INVALID_SOCKET;
    QVERIFY(QTest::qWaitFor([&] { return server.Count(FD_ACCEPT) > 0; }));
    accepted = Sock::Accept(listener, nullptr);
    QVERIFY(accepted != INVALID_SOCKET);
    Sock::AsyncSelect(accepted, &server, FD_ALL);

    QVERIFY(QTest::qWaitFor([&] { return client.Count(FD_CONNECT) == 1 && client.Count(FD_WRITE) == 1; }));
    QCOMPARE(client.First(FD_CONNECT)->Error, 0);
    QCOMPARE(client.Events.front().Event, int(FD_CONNECT)); // connect before write

    // Two sends, no read in between: only one FD_READ until the owner reads.
    QCOMPARE(Sock::Send(accepted, "220 hello\r\n", 11), 11);
    QVERIFY(QTest::qWaitFor([&] { return client.Count(FD_READ) == 1; }));
    QCOMPARE(Sock::Send(accepted, "more", 4), 4);
    QVERIFY(QTest::qWaitFor([&] { return Pending(c) == 15; })); // both sends are in
    EventLoopPasses();
    QCOMPARE(client.Count(FD_READ), 1);
    char buf[100];
    QCOMPARE(Sock::Recv(c, buf, sizeof buf), 15);
    QCOMPARE(QByteArray(buf, 15), QByteArray("220 hello\r\nmore"));

    // The peer closes: FD_CLOSE without error, once.
    Sock::Close(accepted);
    QVERIFY(QTest::qWaitFor([&] { return client.Count(FD_CLOSE) == 1; }));
    QCOMPARE(client.First(FD_CLOSE)->Error, 0);
    EventLoopPasses(); // the closed socket stays readable: a second FD_CLOSE would come now
    QCOMPARE(client.Count(FD_CLOSE), 1);
    QCOMPARE(client.Count(FD_READ), 1);

    Sock::Close(c);
    Sock::Close(listener);
}

void tst_Socket::RefusedConnect() {
    // A port that was just free: bind, note, close, then connect to it.
    TRecorder r;
    TInetAddr where;
    const TSocket l = ListenLoopback(&r, where);
    Sock::Close(l);
    const TSocket c = Sock::Open(Sock::Tcp);
    Sock::AsyncSelect(c, &r, FD_ALL);
    QCOMPARE(Sock::Connect(c, where), -1);
    QVERIFY(QTest::qWaitFor([&] { return r.Count(FD_CONNECT) == 1; }));
    QCOMPARE(r.First(FD_CONNECT)->Error, int(WSAECONNREFUSED));
    EventLoopPasses(); // the failed socket stays ready: more events would come now
    QCOMPARE(int(r.Events.size()), 1); // no FD_WRITE or FD_CLOSE after a refused connect
    Sock::Close(c);
}

void tst_Socket::ResetPeerNoSigpipe() {
    TRecorder server, client;
    TInetAddr where;
    const TSocket l = ListenLoopback(&server, where);
    const TSocket c = Sock::Open(Sock::Tcp);
    Sock::AsyncSelect(c, &client, FD_ALL);
    Sock::Connect(c, where);
    QVERIFY(QTest::qWaitFor([&] { return server.Count(FD_ACCEPT) > 0 && client.Count(FD_CONNECT) > 0; }));
    Sock::Close(Sock::Accept(l, nullptr));
    QVERIFY(QTest::qWaitFor([&] { return client.Count(FD_CLOSE) == 1; }));
    // Writing to a closed connection fails with an error code; the process lives on.
    int rc = 0;
    QVERIFY(QTest::qWaitFor([&] { return (rc = Sock::Send(c, "x", 1)) < 0; }));
    QCOMPARE(rc, -1);
    QVERIFY(Sock::LastError() > 10000);
    Sock::Close(c);
    Sock::Close(l);
}

void tst_Socket::DatagramTooLong() {
    TRecorder r;
    const TSocket u = Sock::Open(Sock::Udp);
    QCOMPARE(Sock::Bind(u, TInetAddr{Sock::InetAddr("127.0.0.1"), 0}), 0);
    TInetAddr where;
    Sock::LocalAddress(u, &where);
    QCOMPARE(Sock::AsyncSelect(u, &r, FD_READ), 0);
    const TSocket s = Sock::Open(Sock::Udp);
    QByteArray big(100, 'x');
    QCOMPARE(Sock::SendTo(s, big.constData(), big.size(), where), 100);
    QCOMPARE(Sock::SendTo(s, "ok", 2, where), 2);
    QVERIFY(QTest::qWaitFor([&] { return r.Count(FD_READ) == 1; }));
    char buf[10];
    TInetAddr from;
    QCOMPARE(Sock::RecvFrom(u, buf, sizeof buf, &from), -1);
    QCOMPARE(Sock::LastError(), int(WSAEMSGSIZE));
    QCOMPARE(Sock::RecvFrom(u, buf, sizeof buf, &from), 2);
    QCOMPARE(Sock::InetNtoa(from.Address), QStringLiteral("127.0.0.1"));
    QCOMPARE(Sock::RecvFrom(u, buf, sizeof buf, &from), -1);
    QCOMPARE(Sock::LastError(), int(WSAEWOULDBLOCK));
    Sock::Close(u);
    Sock::Close(s);
}

void tst_Socket::ManySockets() {
    // More sockets than the usual soft descriptor limit, each registered for events.
    TRecorder r;
    std::vector<TSocket> all;
    for (int i = 0; i < 1500; ++i) {
        const TSocket s = Sock::Open(Sock::Udp);
        if (s == INVALID_SOCKET) break;
        QCOMPARE(Sock::AsyncSelect(s, &r, FD_READ), 0);
        all.push_back(s);
    }
    const int opened = int(all.size());
    for (TSocket s : all)
        Sock::Close(s);
    QCOMPARE(opened, 1500);
}

void tst_Socket::OutOfDescriptors() {
    const auto open = [] {
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    };
    // The socket layer raises the soft limit when it starts; it has started before the limit
    // is lowered here.
    Sock::Close(Sock::Open(Sock::Tcp));
    rlimit old{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &old) == 0);
    const int baseline = open();
    rlimit low = old;
    low.rlim_cur = rlim_t(baseline + 100);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &old); });
    std::vector<TSocket> all;
    for (int i = 0; i < 200; ++i) {
        const TSocket s = Sock::Open(i % 2 ? Sock::Udp : Sock::Tcp);
        if (s == INVALID_SOCKET) break;
        all.push_back(s);
    }
    const int error = Sock::LastError();
    const int peak = open();
    // The sockets stop short of the limit with the ordinary error, and what the toolkit needs
    // is still there: a new thread gets its event loop, a file opens.
    QCOMPARE(error, int(WSAEMFILE));
    // Descriptors are numbered lowest first: the highest socket shows where they stopped.
    const int limit = baseline + 100;
    const int highest = all.empty() ? -1 : *std::max_element(all.begin(), all.end());
    QVERIFY2(highest == limit - 1 - 32, qPrintable(QStringLiteral("%1 of %2").arg(highest).arg(limit)));
    QThread* thread = QThread::create([] {
        QEventLoop loop;
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
        loop.exec();
    });
    thread->start();
    QVERIFY(thread->wait(10000));
    delete thread;
    QFile self(QStringLiteral("/proc/self/status"));
    QVERIFY(self.open(QIODevice::ReadOnly));
    self.close();
    qInfo("limit %d: %d sockets, highest descriptor %d, descriptors open at peak %d", limit, int(all.size()), highest, peak);
    for (TSocket s : all) Sock::Close(s);
    // Freed descriptors are usable again.
    const TSocket again = Sock::Open(Sock::Tcp);
    QVERIFY(again != INVALID_SOCKET);
    Sock::Close(again);
}

void tst_Socket::ErrorTexts_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no route") << 10051 << QStringLiteral("10051 (Network is unreachable)");
    QTest::newRow("no permission") << 10013 << QStringLiteral("10013 (Permission denied)");
    QTest::newRow("refused") << 10061 << QStringLiteral("10061 (Connection refused)");
    QTest::newRow("timed out") << 10060 << QStringLiteral("10060 (Connection timed out)");
    QTest::newRow("no such host") << 11001 << QStringLiteral("11001 (Name or service not known)");
    QTest::newRow("another system error") << 10000 + ENOENT << QStringLiteral("10002 (No such file or directory)");
    QTest::newRow("no words") << 12345 << QStringLiteral("12345");
}

// Error numbers are shown with the system's words for them.
void tst_Socket::ErrorTexts() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(Sock::ErrorText(code), text);
    // A number FromErrno made reads back as the system's own words.
    if (code == 10051) QCOMPARE(Sock::ErrorText(Sock::FromErrno(ENETUNREACH)), text);
}

QTEST_GUILESS_MAIN(tst_Socket)
#include "tst_Socket.moc"
