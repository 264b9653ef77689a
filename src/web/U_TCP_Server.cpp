#include "web/U_TCP_Server.h"

#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Error.h"
#include "core/U_GenProc.h"
#include "core/U_Guard.h"
#include "history/U_Moment.h"
#include "platform/P_Clock.h"
#include "platform/P_TcpListen.h"
#include "web/U_HttpRequest.h"
#include "web/U_JpegEncoder.h"

#include <QPainter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <chrono>


namespace {
// The lines of each connection and request: a debug line in the journal, which would fill up
// with them at every scrape.
void Info(const QString& text) {
    if (Alarms) Alarms->Info(text, 7);
}
void Bug(const char* cls, const QString& method, const QString& message) {
    if (Bugs)
        Bugs->AddBug(QString::fromLatin1(cls), method, message);
    else
        ReportBug(cls, method.toLatin1().constData(), message);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Pictures

std::atomic<int> TJpegPicture::EncodeCount{0};

TJpegPicture::TJpegPicture(QImage image, uint64_t signature, uint32_t tick)
    : Image(std::move(image)), Signature(signature), Tick(tick) {}

void TJpegPicture::Encode() {
    // The first worker to ask does the compression; others that share the picture block in
    // call_once until the bytes are there, so two requests for one picture compress it once. If
    // the body throws, the flag stays unset and the next caller tries again.
    std::call_once(FOnce, [this] {
        FBody = EncodeJpeg(Image, 100);
        FResponse = WebPages::Response(WebPages::JpegHeader(), FBody);
        FEncodedBytes.store(FBody.size() + FResponse.size());
        EncodeCount.fetch_add(1);
    });
}

const QByteArray& TJpegPicture::Body() {
    Encode();
    // The reference points into the picture, so the caller has to hold its shared_ptr for as long
    // as it uses the bytes.
    return FBody;
}

const QByteArray& TJpegPicture::Response() {
    Encode();
    return FResponse;
}

// ---------------------------------------------------------------------------------------------
// The workers' way back to the GUI thread


namespace {
// The error guard for code off the GUI thread: the panels belong to the GUI thread, so what
// escapes is kept as text and reported there.
template <class F> QString GuardOffThread(F&& body) noexcept {
    try {
        body();
        // Empty text stands for success; WorkersDone reports any other text as a bug of the
        // worker's class.
        return QString();
    } catch (const std::exception& e) {
        return ExceptionMessage(e);
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}
} // namespace

// Shared by the server and its workers through shared_ptr, so the link stays valid for as long as
// either side holds it. Lock covers Server and Done; the two atomics are used without it.
struct TServerLink {
    std::mutex Lock;
    TTcpServer* Server = nullptr;
    std::vector<TDone> Done;
    std::atomic<int> Active{0};
    std::atomic<int> SendTimeoutMs{10000};

    // Results are handed over in batches: one queued call drains everything that finished
    // since the last one, so a burst of requests costs the GUI thread one wake-up.
    void Finished(const TDone& d) {
        std::lock_guard<std::mutex> g(Lock);
        Active.fetch_sub(1);
        // With no server left, WorkersDone will not run for this result, so the number is freed
        // here.
        if (!Server) {
            TcpListen::FreeNumber(d.Socket);
            return;
        }
        // Only the entry that makes Done non-empty posts a call: if three workers finish before
        // the GUI thread wakes, the first posts and the other two just append. WorkersDone empties
        // Done under the same lock, so the next result posts again. Posting under the lock also
        // keeps the destructor from clearing Server between the test and the call.
        const bool first = Done.empty();
        Done.push_back(d);
        if (first) {
            TTcpServer* s = Server;
            QMetaObject::invokeMethod(s, [s] { s->WorkersDone(); }, Qt::QueuedConnection);
        }
    }
};

// ---------------------------------------------------------------------------------------------
// Workers

TTcpThread::TTcpThread(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, const QString& page,
                       const QString& mode, int networkIndex)
    : Socket(socket), Page(page), Mode(mode), NetworkIndex(networkIndex), FLink(std::move(link)), FSerial(serial) {
    // The pool deletes the worker after it has run, so the server must not touch the pointer once
    // it is started; all that comes back is the TDone.
    setAutoDelete(true);
}

QByteArray TTcpThread::Response() {
    const QByteArray body = Contents();
    return WebPages::Response(Header(), body);
}

void TTcpThread::Execute() {
    TDone done{Socket, FSerial, 0, 0, ClassName(), QString()};
    done.Failure = GuardOffThread([&] {
        QByteArray response = Response();
        if (HeadOnly) response.truncate(response.indexOf("\r\n\r\n") + 4);
        done.Bytes = response.size();
        done.SendError = Send(response.constData(), response.size());
        Release();
    });
    FLink->Finished(done);
}

int TTcpThread::Send(const char* data, int64_t size) {
    const int timeout = FLink->SendTimeoutMs.load();
    return Tls ? Tls->SendAll(data, size, timeout) : TcpListen::SendAll(Socket, data, size, timeout);
}

void TTcpThread::Release() {
    if (Tls) {
        Tls->Shutdown();
        Tls.reset();
    }
    // Closing is costly for a busy GUI thread; done here, the GUI thread only frees the number.
    TcpListen::ReleaseKeepNumber(Socket);
}

TTcpThreadReply::TTcpThreadReply(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, QByteArray response)
    : TTcpThread(std::move(link), socket, serial, QString(), QString(), 0), Bytes(std::move(response)) {}

QByteArray TTcpThreadReply::CreatePage() { return Bytes.mid(Bytes.indexOf("\r\n\r\n") + 4); }
QByteArray TTcpThreadReply::Contents() { return CreatePage(); }
QByteArray TTcpThreadReply::Header() { return Bytes.left(Bytes.indexOf("\r\n\r\n") + 2); }

// The base class is initialised before Data, so data.Page, data.Mode and data.Index are read
// before data is moved from.
TTcpThreadText::TTcpThreadText(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, TWebPageData data)
    : TTcpThread(std::move(link), socket, serial, data.Page, data.Mode, data.Index), Data(std::move(data)) {}

QByteArray TTcpThreadText::CreatePage() {
    PageText.clear();
    WritePage(WebPages::CreatePage(Data).toUtf8());
    return PageText;
}

QByteArray TTcpThreadText::Contents() {
    return QByteArrayLiteral("<html><title> Nyvora </title>") + CreatePage() + QByteArrayLiteral("</html>");
}

QByteArray TTcpThreadText::Header() { return WebPages::TextHeader(); }

TTcpThreadJpeg::TTcpThreadJpeg(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, int networkIndex,
                               std::shared_ptr<TJpegPicture> picture)
    : TTcpThread(std::move(link), socket, serial, QStringLiteral("GetPict"), QStringLiteral("PictMode"), networkIndex),
      Picture(std::move(picture)) {}

QByteArray TTcpThreadJpeg::CreatePage() { return Picture->Body(); }
QByteArray TTcpThreadJpeg::Contents() { return CreatePage(); }
QByteArray TTcpThreadJpeg::Header() { return WebPages::JpegHeader(); }
// Replaces the base version, which would join header and body anew for each request; the picture
// keeps the joined response ready for all its viewers.
QByteArray TTcpThreadJpeg::Response() { return Picture->Response(); }

TTcpThreadMetrics::TTcpThreadMetrics(std::shared_ptr<TServerLink> link, int socket, uint64_t serial,
                                     std::shared_ptr<TMetricsPage> page)
    : TTcpThread(std::move(link), socket, serial, QStringLiteral("metrics"), QString(), 0), Page(std::move(page)) {}

QByteArray TTcpThreadMetrics::CreatePage() { return WebMetrics::Render(Page->Data); }
QByteArray TTcpThreadMetrics::Contents() { return CreatePage(); }
// Renders the whole page just to learn its length. Execute does not come this way: it sends the
// page in chunks.
QByteArray TTcpThreadMetrics::Header() { return WebMetrics::Header(uint64_t(Contents().size())); }

void TTcpThreadMetrics::Execute() {
    TDone done{Socket, FSerial, 0, 0, ClassName(), QString()};
    done.Failure = GuardOffThread([&] {
        done.Bytes = qsizetype(Page->Send(
            [&](std::string_view chunk) {
                done.SendError = Send(chunk.data(), int64_t(chunk.size()));
                return done.SendError == 0;
            },
            HeadOnly, Gzip));
        Release();
    });
    // The copy of the model goes here, not on the GUI thread.
    Page.reset();
    FLink->Finished(done);
}

// ---------------------------------------------------------------------------------------------
// Server

TTcpServer::TTcpServer(QObject* parent) : QObject(parent), FLink(std::make_shared<TServerLink>()) {
    setObjectName(QStringLiteral("TcpServer"));
    FLink->Server = this;
    FWatcher = new TSocketWatcher([this](int s, int e, int err) { WMASyncSelect_Server(s, e, err); }, this);
    FPool = new QThreadPool(this);
    FPool->setMaxThreadCount(MaxWorkers);
    FPool->setThreadPriority(QThread::IdlePriority);
    FPool->setExpiryTimeout(30000);
    FMetricsPool = new QThreadPool(this);
    FMetricsPool->setMaxThreadCount(2);
    FMetricsPool->setExpiryTimeout(30000);
    FAuthPool = new QThreadPool(this);
    FAuthPool->setMaxThreadCount(2);
    FAuthPool->setExpiryTimeout(30000);
    FLoginKey = Tls::RandomBytes(32);
    FIdleTimer = new QTimer(this);
    connect(FIdleTimer, &QTimer::timeout, this, [this] { IdleCheck(); });
}

TTcpServer::~TTcpServer() {
    Disable();
    FPool->clear();
    FPool->waitForDone();
    FMetricsPool->clear();
    FMetricsPool->waitForDone();
    FAuthPool->clear();
    FAuthPool->waitForDone();
    {
        // Every socket a finished worker handed back is still among the connections below.
        std::lock_guard<std::mutex> g(FLink->Lock);
        FLink->Server = nullptr;
        FLink->Done.clear();
    }
    for (auto& [socket, c] : FConnections) TcpListen::Close(socket);
    FConnections.clear();
}

void TTcpServer::Init(bool enabled, int port) {
    Guard("TTcpServer", "Init", [&] {
        Enabled = enabled;
        Port = port;
        if (Enabled)
            Enable();
        else
            Disable();
    });
}

void TTcpServer::Enable() {
    Guard("TTcpServer", "Enable", [&] {
        Disable();
        FPool->setMaxThreadCount(MaxWorkers);
        FLink->SendTimeoutMs = SendTimeoutMs;
        // A configuration that cannot be read keeps the service off: serving without the TLS
        // or the logins it asks for would show everything to everyone.
        FConfig.reset();
        FGoodLogins.clear();
        if (!WebConfigFile.isEmpty()) {
            QString why;
            FConfig = TWebConfig::Load(WebConfigFile, why);
            if (!FConfig) {
                Bug("TTcpServer", QStringLiteral("Init"), why);
                return;
            }
        }
        const bool byDefault = ListenAddresses.isEmpty();
        QStringList addresses = byDefault ? QStringList{QStringLiteral("::")} : ListenAddresses;
        uint16_t port = uint16_t(Port);
        for (qsizetype i = 0; i < addresses.size(); ++i) {
            const QString address = addresses[i].trimmed();
            const int family = TcpListen::AddressFamily(address);
            if (!family) {
                Bug("TTcpServer", QStringLiteral("Init"), QStringLiteral("not a listen address: ") + PanelSafe(address));
                continue;
            }
            int error = 0;
            const int socket = TcpListen::CreateSocket(family, error);
            if (socket < 0) {
                // A system without IPv6 still listens on every IPv4 address by default.
                if (byDefault && addresses.size() == 1) addresses << QStringLiteral("0.0.0.0");
                else Bug("TTcpServer", QStringLiteral("Init"), QStringLiteral("cannot create receiving socket"));
                continue;
            }
            if (!FWatcher->Watch(socket, true, error))
                Bug("TTcpServer", QStringLiteral("Init"), QStringLiteral("cannot SyncSelect on comm socket"));
            if (Port < 0 || Port > MaxPort || !TcpListen::Bind(socket, address, port, error)) {
                FWatcher->Unwatch(socket);
                TcpListen::Close(socket);
                if (Port >= 0 && Port <= MaxPort && !TcpListen::AddressInUse(error)) {
                    // An address this machine does not have: the others still serve.
                    Bug("TTcpServer", QStringLiteral("Init"),
                        QStringLiteral("cannot listen on ") + address + QStringLiteral(": ") + TcpListen::ErrorText(error));
                    continue;
                }
                // The service stays off until the next Init: a socket that was never bound must
                // not listen on a port the system picks.
                Disable();
                if (Error) Error->Show(102, QString::number(Port), QString());
                return;
            }
            if (!TcpListen::Listen(socket, Backlog, error))
                Bug("TTcpServer", QStringLiteral("Init"), QStringLiteral("listen error"));
            // Port 0 (tests) takes the port the system gave the first address for all of them.
            if (port == 0) port = TcpListen::LocalPort(socket);
            ListenSockets.push_back(socket);
        }
        ListenSocket = ListenSockets.empty() ? -1 : ListenSockets.front();
    });
}

QStringList TTcpServer::SplitAddresses(const QString& text) {
    QString t = text;
    t.replace(QLatin1Char(','), QLatin1Char(' '));
    return t.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool TTcpServer::IsListening(int socket) const {
    return std::find(ListenSockets.begin(), ListenSockets.end(), socket) != ListenSockets.end();
}

void TTcpServer::Disable() {
    Guard("TTcpServer", "Disable", [&] {
        for (int i = int(OpenConnections.size()) - 1; i >= 0; --i) {
            const int socket = OpenConnections.at(i).toInt();
            OpenConnections.removeAt(i);
            auto it = FConnections.find(socket);
            if (it == FConnections.end()) continue;
            if (it->second.State == TState::Busy) {
                // A worker still writes to it: stop the transfer now and let the worker's
                // completion close the socket, so its number cannot be reused under the worker.
                TcpListen::ShutdownBoth(socket);
                it->second.State = TState::Abandoned;
            } else if (Closable(it->second.State) || it->second.State == TState::Gathering) {
                FWatcher->Unwatch(socket);
                TcpListen::Close(socket);
                FConnections.erase(it);
            }
        }
        FWaitingOrder.clear();
        FLoginChecks.clear();
        FIdleTimer->stop();
        for (int socket : ListenSockets) {
            FWatcher->Unwatch(socket);
            TcpListen::Close(socket);
        }
        ListenSockets.clear();
        ListenSocket = -1;
        FPictures.clear();
        DropMetrics();
    });
}

int TTcpServer::ActiveWorkers() const { return FLink->Active.load(); }

uint16_t TTcpServer::LocalPort() const { return ListenSocket >= 0 ? TcpListen::LocalPort(ListenSocket) : 0; }

void TTcpServer::WaitForWorkers() {
    // Once both pools are idle every result is in the link, so WorkersDone is called directly,
    // without the event loop. It handles at most 16 results a call, hence the loop until none is
    // pending.
    FMetricsPool->waitForDone();
    FPool->waitForDone();
    do
        WorkersDone();
    while (!FPendingDone.empty());
}

void TTcpServer::WMASyncSelect_Server(int socket, int event, int error) {
    Guard("TTcpServer", "WMASyncSelect_Server", [&] {
        if (error != 0) {
            static const char* const names[] = {"FD_READ", "FD_WRITE", "FD_OOB", "FD_ACCEPT", "FD_CONNECT", "FD_CLOSE"};
            QString name;
            for (int b = 0; b < 6; ++b)
                if (event == (1 << b)) name = QString::fromLatin1(names[b]);
            Info(QStringLiteral("TTCP_Server.WMASyncSelect_Server 1, ") + name);
            // A connection in error is gone: nothing more will arrive on it.
            if (!IsListening(socket)) CloseConnection(socket);
            return;
        }
        switch (event) {
        case TcpListen::FD_ACCEPT: Accept(socket); break;
        case TcpListen::FD_READ:
        case TcpListen::FD_WRITE: Read(socket); break; // writing: a TLS handshake waited to send
        case TcpListen::FD_CLOSE: CloseConnection(socket); break;
        default: break;
        }
    });
}

void TTcpServer::Accept(int listening) {
    // A bounded batch per event, in count and in time, so a connection flood cannot hold the
    // GUI thread (under a flood a single accept can take a millisecond); the rest stays queued
    // and is reported again on the next turn of the event loop.
    const uint32_t start = Clock::TimeGetTime();
    for (int n = 0; n < 16 && IsListening(listening) && Clock::TimeGetTime() - start < 3; ++n) {
        QString peer;
        int error = 0;
        const int socket = TcpListen::Accept(listening, peer, error);
        if (socket < 0) {
            if (TcpListen::WouldBlock(error) || TcpListen::AcceptAborted(error)) return;
            Bug("TTcpServer", QStringLiteral("WMASyncSelect_Server 2"), QString());
            // Out of descriptors, say: the pending connection stays pending, so stop watching
            // for a moment instead of spinning on it.
            FWatcher->Unwatch(listening);
            QTimer::singleShot(100, this, [this, listening] {
                int e = 0;
                if (IsListening(listening)) FWatcher->Watch(listening, true, e);
            });
            return;
        }
        if (int(FConnections.size()) >= MaxConnections && !EvictOldestWaiting()) {
            TcpListen::Close(socket);
            continue;
        }
        if (!FWatcher->Watch(socket, false, error)) {
            TcpListen::Close(socket);
            continue;
        }
        const uint64_t serial = FNextSerial++;
        FConnections[socket] = TConnection{serial, Clock::TimeGetTime(), TState::Waiting};
        if (FConfig && FConfig->Tls) FConnections[socket].Tls = std::make_unique<Tls::TSession>(FConfig->Tls, socket);
        FWaitingOrder.emplace_back(socket, serial);
        OpenConnections.append(QString::number(socket));
        if (!FIdleTimer->isActive()) FIdleTimer->start(qBound(20, IdleTimeoutMs / 4, 1000));
        Info(QStringLiteral("TcpServer: Connection requested by ") + peer + QStringLiteral(" on port x, RecvSocket = ") +
             QString::number(socket));
    }
}

void TTcpServer::Read(int socket) {
    auto it = FConnections.find(socket);
    if (it == FConnections.end() || it->second.State != TState::Waiting) return;
    int n = 0;
    if (Tls::TSession* tls = it->second.Tls.get()) {
        // The handshake goes a step at each event; the request is the first read after it.
        Tls::TSession::TStep step = Tls::TSession::Done;
        QString why;
        if (!tls->Established()) {
            // A handshake's signature costs a millisecond or more: under a flood of new
            // connections the GUI thread does a bounded share per turn of its event loop, and
            // the rest waits (still ready) for the next turn, after the timers.
            if (FHandshakeNs >= 2000000) {
                FWatcher->Rearm(socket, it->second.WantsWrite);
                if (!FHandshakeTurnEnds) {
                    FHandshakeTurnEnds = true;
                    QTimer::singleShot(0, this, [this] {
                        FHandshakeNs = 0;
                        FHandshakeTurnEnds = false;
                    });
                }
                return;
            }
            const auto start = std::chrono::steady_clock::now();
            step = tls->Handshake(why);
            FHandshakeNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
        }
        if (step == Tls::TSession::Done) n = tls->Read(ReceiveBuffer, BufferSize, step);
        if (step == Tls::TSession::WantRead || step == Tls::TSession::WantWrite) {
            it->second.WantsWrite = step == Tls::TSession::WantWrite;
            FWatcher->Rearm(socket, it->second.WantsWrite);
            return;
        }
        if (step == Tls::TSession::Failed && !why.isEmpty())
            Info(QStringLiteral("TcpServer: TLS handshake failed, RecvSocket = ") + QString::number(socket) +
                 QStringLiteral(": ") + PanelSafe(why));
        if (step == Tls::TSession::Failed) n = -1;
    } else {
        int error = 0;
        n = TcpListen::Receive(socket, ReceiveBuffer, BufferSize, error);
        if (n < 0 && TcpListen::WouldBlock(error)) {
            FWatcher->Rearm(socket);
            return;
        }
    }
    if (n <= 0) { // closed by the peer, or a receive error: nothing to answer
        CloseConnection(socket);
        return;
    }
    Info(QStringLiteral("Received at ") + QString::number(socket));
    // One request per connection: the answer closes it, so nothing further is read (the watch
    // reported once and stays quiet).
    const QByteArray request(ReceiveBuffer, n >= 2 ? n - 2 : 0);
    if (!ProcessRequest(socket, request)) CloseConnection(socket);
}

bool TTcpServer::ProcessRequest(int socket, const QByteArray& request) {
    bool started = false;
    Guard("TTcpServer", "ProcessRequest", [&] {
        ++RequestsTotal;
        const THttpRequest r = ParseHttpRequest(request);
        // Bytes that hold no request line at all are reported and get no answer.
        if (r.Path.isEmpty()) {
            Bug("TTcpServer", QStringLiteral("ProcessRequest "), r.Error);
            return;
        }
        if (FConfig && FConfig->LoginRequired()) {
            const std::optional<TBasicLogin> login = BasicLogin(request);
            if (!login) {
                started = Reply(socket, 401, request.startsWith("HEAD "));
                return;
            }
            const QByteArray key = Tls::KeyedHash(FLoginKey, login->Name + ':' + login->Password);
            if (!FGoodLogins.contains(key)) {
                auto it = FConnections.find(socket);
                if (it == FConnections.end()) return;
                it->second.State = TState::Authenticating;
                it->second.Request = request;
                // A browser asks for the frames at once: one check answers them all.
                std::vector<std::pair<int, uint64_t>>& waiting = FLoginChecks[key];
                waiting.emplace_back(socket, it->second.Serial);
                if (waiting.size() == 1) {
                    std::shared_ptr<const TWebConfig> config = FConfig;
                    FAuthPool->start([this, config, key, name = login->Name, password = login->Password] {
                        const bool ok = config->CheckLogin(name, password);
                        QMetaObject::invokeMethod(this, [this, key, ok, config] { LoginChecked(key, ok, config); },
                                                  Qt::QueuedConnection);
                    });
                }
                started = true;
                return;
            }
        }
        started = Serve(socket, request);
    });
    return started;
}

void TTcpServer::LoginChecked(const QByteArray& key, bool ok, const std::shared_ptr<const TWebConfig>& config) {
    Guard("TTcpServer", "LoginChecked", [&] {
        // A check made under a configuration replaced since then answers nobody.
        if (config != FConfig) return;
        auto p = FLoginChecks.find(key);
        if (p == FLoginChecks.end()) return;
        const std::vector<std::pair<int, uint64_t>> waiting = std::move(p->second);
        FLoginChecks.erase(p);
        if (ok) {
            if (FGoodLogins.size() >= 1024) FGoodLogins.clear();
            FGoodLogins.insert(key);
        }
        for (const auto& entry : waiting) {
            // Plain names: a lambda below takes the socket, and structured bindings cannot be
            // captured by every compiler the program is built with.
            const int socket = entry.first;
            const uint64_t serial = entry.second;
            auto it = FConnections.find(socket);
            if (it == FConnections.end() || it->second.Serial != serial || it->second.State != TState::Authenticating)
                continue;
            it->second.State = TState::Waiting;
            const QByteArray request = std::move(it->second.Request);
            it->second.Request.clear();
            bool started = false;
            Guard("TTcpServer", "ProcessRequest", [&] {
                started = ok ? Serve(socket, request) : Reply(socket, 401, request.startsWith("HEAD "));
            });
            if (!started) CloseConnection(socket);
        }
    });
}

bool TTcpServer::Serve(int socket, const QByteArray& request) {
    const THttpRequest r = ParseHttpRequest(request);
    const qsizetype blank = request.indexOf(' ');
    const QByteArray method = request.left(blank);
    const bool head = method == "HEAD";
    if (method != "GET" && !head) return Reply(socket, 405, false);
    if (MetricsEnabled && r.Path == QLatin1String("metrics ")) {
        auto it = FConnections.find(socket);
        if (it == FConnections.end()) return false;
        it->second.State = TState::Gathering;
        it->second.Head = head;
        it->second.Gzip = WebMetrics::AcceptsGzip(request);
        StartMetrics(socket, it->second.Serial);
        return true;
    }
    const bool text = r.Page == QLatin1String("Home") || r.Page == QLatin1String("WindowLeft") ||
                      r.Page == QLatin1String("WindowRight") || r.Page == QLatin1String("WindowTop");
    // A path that names no page (a browser's /favicon.ico, say) is not the program's fault.
    if (!text && r.Page != QLatin1String("GetPict")) return Reply(socket, 404, head);
    const int count = Source ? Source->NetworkCount() : 0;
    QString error = r.Error;
    if (error.isEmpty() && (r.Index < 0 || r.Index >= count))
        error = QStringLiteral("no network view at index ") + QString::number(r.Index);
    // A mistyped page or a network view that has gone is the browser's doing, not the program's.
    if (!error.isEmpty()) return Reply(socket, 404, head);
    // A page at a past moment ("?at="): built from the log's index, never cached; a moment that
    // does not read is no page.
    TDateTime at = 0;
    if (r.HasAt && !ParseMomentParameter(r.At, at)) return Reply(socket, 404, head);
    auto it = FConnections.find(socket);
    const uint64_t serial = it != FConnections.end() ? it->second.Serial : 0;
    TTcpThread* worker = nullptr;
    if (text && r.HasAt) {
        TWebPageData d;
        d.Page = r.Page;
        d.Mode = r.Mode;
        d.Index = r.Index;
        d.At = MomentParameter(at);
        d.Mark = MomentMarkText(at);
        d.MarkHint = MomentHintText();
        if (r.Page == QLatin1String("WindowTop"))
            d.Product = (App ? App->AppName + QStringLiteral(" ") + App->AppVersion : QStringLiteral("Nyvora 1.5"));
        if (r.Page == QLatin1String("WindowLeft") || r.Page == QLatin1String("WindowRight")) {
            d.RefreshSeconds = Source->RefreshSeconds();
            const bool detail = r.Page == QLatin1String("WindowRight") && r.Mode == QLatin1String("TextMode");
            Source->FillNetworksAt(d.Networks, detail ? r.Index : -1, at);
        }
        if (r.Page == QLatin1String("WindowRight")) d.Now = DateTimeToStr(at);
        worker = new TTcpThreadText(FLink, socket, serial, std::move(d));
    } else if (r.HasAt) {
        const QSize size = Source->PageSize(r.Index);
        if (size.width() <= 0 || size.height() <= 0) Raise(QStringLiteral("empty page"));
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            Source->RenderAt(r.Index, painter, at);
        }
        worker = new TTcpThreadJpeg(FLink, socket, serial, r.Index,
                                    std::make_shared<TJpegPicture>(std::move(image), 0, Clock::TimeGetTime()));
    } else if (text) {
        TWebPageData d;
        d.Page = r.Page;
        d.Mode = r.Mode;
        d.Index = r.Index;
        if (r.Page == QLatin1String("WindowTop"))
            d.Product = (App ? App->AppName + QStringLiteral(" ") + App->AppVersion : QStringLiteral("Nyvora 1.5"));
        if (r.Page == QLatin1String("WindowLeft") || r.Page == QLatin1String("WindowRight")) {
            d.RefreshSeconds = Source->RefreshSeconds();
            const bool detail = r.Page == QLatin1String("WindowRight") && r.Mode == QLatin1String("TextMode");
            Source->FillNetworks(d.Networks, detail ? r.Index : -1);
        }
        if (r.Page == QLatin1String("WindowRight")) d.Now = DateTimeToStr(Clock::Now());
        worker = new TTcpThreadText(FLink, socket, serial, std::move(d));
    } else {
        std::shared_ptr<TJpegPicture> picture = Picture(r.Index);
        if (!picture) return false;
        worker = new TTcpThreadJpeg(FLink, socket, serial, r.Index, std::move(picture));
    }
    return StartWorker(socket, worker, head);
}

bool TTcpServer::Reply(int socket, int status, bool head) {
    auto it = FConnections.find(socket);
    const uint64_t serial = it != FConnections.end() ? it->second.Serial : 0;
    return StartWorker(socket, new TTcpThreadReply(FLink, socket, serial, WebPages::StatusResponse(status)), head);
}

bool TTcpServer::StartWorker(int socket, TTcpThread* worker, bool head) {
    worker->HeadOnly = head;
    auto it = FConnections.find(socket);
    if (it != FConnections.end()) {
        it->second.State = TState::Busy;
        worker->Tls = std::move(it->second.Tls);
    }
    FLink->Active.fetch_add(1);
    FPool->start(worker);
    return true;
}

// Returns the picture to send for a network, from the cache if it can. It runs on the GUI thread
// and does the drawing there, but leaves the compression to the worker's first call to Encode.
// Callers must have checked that index is within the network count, as it also sizes FPictures.
std::shared_ptr<TJpegPicture> TTcpServer::Picture(int index) {
    if (size_t(index) >= FPictures.size()) FPictures.resize(size_t(index) + 1);
    std::shared_ptr<TJpegPicture>& cached = FPictures[size_t(index)];
    const QSize size = Source->PageSize(index);
    if (size.width() <= 0 || size.height() <= 0) Raise(QStringLiteral("empty page"));
    const uint64_t signature = Source->Signature(index);
    const uint32_t now = Clock::TimeGetTime();
    // The signature alone does not decide: after PictureRecheckMs the page is drawn again even if
    // the signature is unchanged, so a change the signature missed shows up after that time at the
    // latest.
    if (cached && cached->Signature == signature && cached->Image.size() == size &&
        now - cached->Tick < uint32_t(PictureRecheckMs)) {
        cached->LastUse = ++FPictureUses;
        return cached;
    }
    // Drawing is cheap next to compressing: draw again, and compress only when the pixels moved.
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        Source->Render(index, painter);
    }
    // The pixels are the same, so the old picture with its compressed bytes is kept; the new
    // signature and tick spare the next request the drawing.
    if (cached && cached->Image == image) {
        cached->Signature = signature;
        cached->Tick = now;
        cached->LastUse = ++FPictureUses;
        return cached;
    }
    // A new object is made instead of changing the old one, since workers may still be sending the
    // old picture.
    cached = std::make_shared<TJpegPicture>(std::move(image), signature, now);
    cached->LastUse = ++FPictureUses;
    std::shared_ptr<TJpegPicture> result = cached;
    TrimPictures(index);
    return result;
}

// Drops the least recently used pictures until the cache fits PictureCacheBytes. The picture at
// keep, just made for the current request, is spared, so the total can stay above the limit when
// it is the only one left.
void TTcpServer::TrimPictures(int keep) {
    qint64 total = PictureCacheInUse();
    while (total > PictureCacheBytes) {
        int oldest = -1;
        for (size_t i = 0; i < FPictures.size(); ++i)
            if (FPictures[i] && int(i) != keep && (oldest < 0 || FPictures[i]->LastUse < FPictures[size_t(oldest)]->LastUse))
                oldest = int(i);
        if (oldest < 0) break;
        total -= FPictures[size_t(oldest)]->Bytes();
        FPictures[size_t(oldest)].reset();
    }
}

qint64 TTcpServer::PictureCacheInUse() const {
    qint64 total = 0;
    for (const auto& p : FPictures)
        if (p) total += p->Bytes();
    return total;
}

int TTcpServer::PicturesCached() const {
    int n = 0;
    for (const auto& p : FPictures) n += p != nullptr;
    return n;
}

void TTcpServer::StartMetrics(int socket, uint64_t serial) {
    // Scrapes that arrive while a copy is being taken are answered from that copy.
    if (!FMetrics) {
        FMetrics = std::make_shared<TMetricsPage>();
        // Taken when the copy starts, with the request that caused it already counted. Scrapes
        // that join later get the same number.
        FMetrics->Data.WebRequests = RequestsTotal;
        QTimer::singleShot(0, this, [this] { GatherMetrics(); });
    }
    // Joins the copy in progress; GatherMetrics checks the serial before it answers, as the
    // connection may be gone by then.
    FMetrics->Waiting.emplace_back(socket, serial);
}

void TTcpServer::GatherMetrics() {
    const bool completed = Guard("TTcpServer", "GatherMetrics", [&] {
        if (!FMetrics) return;
        const bool complete = !Source || Source->FillMetrics(FMetrics->Data, int64_t(MetricsSliceUs) * 1000);
        if (!complete) {
            // The rest in the next turn, after the timers and socket events that wait.
            QTimer::singleShot(0, this, [this] { GatherMetrics(); });
            return;
        }
        std::shared_ptr<TMetricsPage> page = std::move(FMetrics);
        FMetrics.reset();
        std::vector<std::pair<int, uint64_t>> waiting;
        waiting.swap(page->Waiting);
        std::vector<std::pair<int, uint64_t>> ready;
        for (const auto& entry : waiting) {
            // Plain names: a lambda below takes the socket, and structured bindings cannot be
            // captured by every compiler the program is built with.
            const int socket = entry.first;
            const uint64_t serial = entry.second;
            auto it = FConnections.find(socket);
            if (it != FConnections.end() && it->second.Serial == serial && it->second.State == TState::Gathering)
                ready.emplace_back(socket, serial);
        }
        if (ready.empty()) {
            FMetrics = std::move(page);
            DropMetrics();
            return;
        }
        for (size_t i = 0; i < ready.size(); ++i) {
            const auto [socket, serial] = ready[i];
            TConnection& c = FConnections[socket];
            c.State = TState::Busy;
            // The last worker takes the server's reference: the copy of a large model is then
            // freed by a worker, never by the GUI thread.
            auto* worker = new TTcpThreadMetrics(FLink, socket, serial, i + 1 < ready.size() ? page : std::move(page));
            worker->Tls = std::move(c.Tls);
            worker->HeadOnly = c.Head;
            worker->Gzip = c.Gzip;
            FLink->Active.fetch_add(1);
            FMetricsPool->start(worker);
        }
    });
    if (completed || !FMetrics) return;
    // The copy failed (reported): its scrapes get no answer, like a request that is not served.
    for (const auto& [socket, serial] : FMetrics->Waiting) {
        auto it = FConnections.find(socket);
        if (it == FConnections.end() || it->second.Serial != serial || it->second.State != TState::Gathering) continue;
        it->second.State = TState::Waiting;
        CloseConnection(socket);
    }
    FMetrics->Waiting.clear();
    DropMetrics();
}

void TTcpServer::DropMetrics() {
    if (!FMetrics) return;
    // Freeing a copy of a large model is work the GUI thread is spared.
    std::shared_ptr<TMetricsPage> page = std::move(FMetrics);
    FMetrics.reset();
    FMetricsPool->start([page = std::move(page)]() mutable { page.reset(); });
}

void TTcpServer::WorkersDone() {
    {
        std::lock_guard<std::mutex> g(FLink->Lock);
        // The lock is held just for the move, so workers can report while the results are handled.
        // FPendingDone belongs to the GUI thread and needs no lock.
        for (TDone& d : FLink->Done) FPendingDone.push_back(std::move(d));
        FLink->Done.clear();
    }
    // A bounded share per turn of the event loop, so timers and painting keep their pace under
    // load; the rest follows on the next turn.
    std::vector<TDone> done;
    while (!FPendingDone.empty() && done.size() < 16) {
        done.push_back(std::move(FPendingDone.front()));
        FPendingDone.pop_front();
    }
    // With 40 results pending this turn takes 16 and posts a call, the next takes 16 and posts
    // again, and the third takes the last 8.
    if (!FPendingDone.empty()) QMetaObject::invokeMethod(this, [this] { WorkersDone(); }, Qt::QueuedConnection);
    for (const TDone& d : done) {
        // Guarded one by one, so an error over one result does not keep the others from freeing
        // their sockets.
        Guard("TTcpServer", "WorkersDone", [&] {
            if (!d.Failure.isEmpty()) Bug(d.ClassName, QStringLiteral("Execute"), d.Failure);
            if (d.SendError != 0)
                Bug(d.ClassName, QStringLiteral("Execute"), QStringLiteral("send error ") + QString::number(d.SendError));
            Info(QString::number(d.Bytes) + QStringLiteral(" bytes"));
            auto it = FConnections.find(d.Socket);
            if (it != FConnections.end() && it->second.Serial == d.Serial) {
                const bool listed = it->second.State != TState::Abandoned;
                FConnections.erase(it);
                // The worker has closed the connection but kept its number reserved. It is freed
                // after the entry is erased, so a new connection with that number cannot meet the
                // old entry.
                TcpListen::FreeNumber(d.Socket);
                // Disable has already taken Abandoned connections off the list.
                if (listed) RemoveFromList(d.Socket);
            }
            Info(QStringLiteral("Thread executed ") + QString::number(OpenConnections.size()));
        });
    }
}

void TTcpServer::RemoveFromList(int socket) {
    const QString number = QString::number(socket);
    for (qsizetype i = OpenConnections.size() - 1; i >= 0; --i)
        if (OpenConnections.at(i) == number) {
            OpenConnections.removeAt(i);
            break;
        }
}

void TTcpServer::CloseConnection(int socket) {
    auto it = FConnections.find(socket);
    if (it == FConnections.end() || !Closable(it->second.State)) return;
    TcpListen::Close(socket); // ends the watch as well
    FConnections.erase(it);
    RemoveFromList(socket);
}

bool TTcpServer::EvictOldestWaiting() {
    while (!FWaitingOrder.empty()) {
        const auto [socket, serial] = FWaitingOrder.front();
        FWaitingOrder.pop_front();
        auto it = FConnections.find(socket);
        if (it != FConnections.end() && it->second.Serial == serial && Closable(it->second.State)) {
            CloseConnection(socket);
            return true;
        }
    }
    return false;
}

void TTcpServer::IdleCheck() {
    Guard("TTcpServer", "IdleCheck", [&] {
        const uint32_t now = Clock::TimeGetTime();
        while (!FWaitingOrder.empty()) {
            const auto [socket, serial] = FWaitingOrder.front();
            auto it = FConnections.find(socket);
            const bool current = it != FConnections.end() && it->second.Serial == serial && Closable(it->second.State);
            if (current && now - it->second.AcceptTick < uint32_t(IdleTimeoutMs)) break;
            FWaitingOrder.pop_front();
            if (current) CloseConnection(socket);
        }
        if (FWaitingOrder.empty()) FIdleTimer->stop();
    });
}
