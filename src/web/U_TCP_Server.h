#pragma once
// The web status service: a small HTTP/1.0 server that shows the networks to a browser as a
// frame set, a list of networks coloured by status, and per network a JPEG picture of its page
// or a table of its nodes. Socket events, request parsing and every read of the model happen on
// the GUI thread; pooled worker threads only build the text, send it and hand the connection back.
#include "web/U_WebConfig.h"
#include "web/U_WebMetrics.h"
#include "web/U_WebPages.h"

#include <QImage>
#include <QObject>
#include <QRunnable>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

class QThreadPool;
class QTimer;
class TSocketWatcher;
class TTcpServer;

// One rendering of a network page and its JPEG response, compressed once by the first worker
// that needs it and then served to every request until the page changes.
class TJpegPicture {
public:
    TJpegPicture(QImage image, uint64_t signature, uint32_t tick);
    const QByteArray& Body();
    const QByteArray& Response();
    // Compressions done by all pictures so far.
    static std::atomic<int> EncodeCount;

    QImage Image;
    uint64_t Signature; // GUI thread only
    uint32_t Tick;      // GUI thread only: when the page was last drawn and compared
    uint64_t LastUse = 0; // GUI thread only: the cache's use counter when last served
    // What the picture holds in memory: the drawn page and its JPEG bytes; until it is
    // compressed, the JPEG is counted as large as the page.
    qint64 Bytes() const {
        const qint64 encoded = FEncodedBytes.load();
        return Image.sizeInBytes() + (encoded ? encoded : Image.sizeInBytes());
    }

private:
    void Encode();
    std::once_flag FOnce;
    std::atomic<qint64> FEncodedBytes{0};
    QByteArray FBody;
    QByteArray FResponse;
};

// The part of the server that outlives it for the workers: they report back through it.
struct TServerLink;

// What a worker hands back to the GUI thread when it is done.
struct TDone {
    int Socket;
    uint64_t Serial;
    qsizetype Bytes;
    int SendError;
    const char* ClassName;
    QString Failure; // what escaped the worker's body, reported on the GUI thread
};

class TTcpThread : public QRunnable {
public:
    TTcpThread(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, const QString& page,
               const QString& mode, int networkIndex);
    void run() final { Execute(); }

    virtual void Execute();
    virtual QByteArray CreatePage() = 0;
    virtual QByteArray Contents() = 0;
    virtual QByteArray Header() = 0;
    // The whole response; the picture worker serves a cached one.
    virtual QByteArray Response();
    virtual const char* ClassName() const = 0;

    int Socket;
    QString Page;
    QString Mode;
    int NetworkIndex;
    QByteArray PageText;
    // The connection's TLS session; null on plain HTTP.
    std::unique_ptr<Tls::TSession> Tls;
    // A HEAD request: the header lines only.
    bool HeadOnly = false;

protected:
    // Sends through TLS where the connection has it; 0 or the error number.
    int Send(const char* data, int64_t size);
    // Ends the connection (the closing alert first under TLS) from the worker.
    void Release();
    std::shared_ptr<TServerLink> FLink;
    uint64_t FSerial;
};

// Sends a fixed response: a page that does not exist, a method not served, a login asked for.
class TTcpThreadReply : public TTcpThread {
public:
    TTcpThreadReply(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, QByteArray response);
    QByteArray CreatePage() override;
    QByteArray Contents() override;
    QByteArray Header() override;
    QByteArray Response() override { return Bytes; }
    const char* ClassName() const override { return "TTcpThreadReply"; }

    QByteArray Bytes;
};

class TTcpThreadText : public TTcpThread {
public:
    TTcpThreadText(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, TWebPageData data);
    QByteArray CreatePage() override;
    QByteArray Contents() override;
    QByteArray Header() override;
    const char* ClassName() const override { return "TTcpThreadText"; }
    void WritePage(const QByteArray& text) { PageText += text; }

    TWebPageData Data;
};

class TTcpThreadJpeg : public TTcpThread {
public:
    TTcpThreadJpeg(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, int networkIndex,
                   std::shared_ptr<TJpegPicture> picture);
    QByteArray CreatePage() override;
    QByteArray Contents() override;
    QByteArray Header() override;
    QByteArray Response() override;
    const char* ClassName() const override { return "TTcpThreadJpeg"; }

    std::shared_ptr<TJpegPicture> Picture;
};

// Sends the metrics page of one copy of the model.
class TTcpThreadMetrics : public TTcpThread {
public:
    TTcpThreadMetrics(std::shared_ptr<TServerLink> link, int socket, uint64_t serial, std::shared_ptr<TMetricsPage> page);
    // Sends the text as it is written, a buffer at a time, instead of building it whole.
    void Execute() override;
    QByteArray CreatePage() override;
    QByteArray Contents() override;
    QByteArray Header() override;
    const char* ClassName() const override { return "TTcpThreadMetrics"; }

    std::shared_ptr<TMetricsPage> Page;
    // The client takes gzip: the text is compressed as it is written.
    bool Gzip = false;
};

class TTcpServer : public QObject {
    Q_OBJECT
public:
    explicit TTcpServer(QObject* parent = nullptr);
    ~TTcpServer() override;

    void Init(bool enabled, int port);
    void Enable();
    void Disable();
    void WMASyncSelect_Server(int socket, int event, int error);
    // Starts a worker for the request; false when none was started (the caller closes).
    bool ProcessRequest(int socket, const QByteArray& request);

    // What the pages show; not owned. Without one there are no networks to show.
    TWebSource* Source = nullptr;

    QStringList OpenConnections;
    char ReceiveBuffer[1000];
    const int BufferSize = 1000;
    int ListenSocket = -1; // the first of ListenSockets
    std::vector<int> ListenSockets;
    // The local addresses listened on; empty: every IPv4 and IPv6 address ("::", dual stack).
    QStringList ListenAddresses;
    // The web configuration file (TLS, logins), read by every Enable; empty: plain HTTP without
    // a login. A file that cannot be read keeps the service off.
    QString WebConfigFile;
    // A list of addresses as the settings store keeps it: separated by commas or blanks.
    static QStringList SplitAddresses(const QString& text);
    // Set by the command line: the desktop's setting does not replace it.
    bool WebConfigFixed = false;
    // The configuration in force; null for plain HTTP without a login.
    std::shared_ptr<const TWebConfig> WebConfig() const { return FConfig; }
    const int Backlog = 5;
    int Port = 80;
    bool Enabled = false;

    // Limits that keep a hostile or broken client from taking the service or the program down.
    int MaxConnections = 256;
    int MaxWorkers = 16;
    int IdleTimeoutMs = 10000;
    int SendTimeoutMs = 10000;
    // How long a drawn page may be served before it is drawn again and compared.
    int PictureRecheckMs = 500;
    // The memory the cached page pictures may hold together; beyond it the pictures of the
    // pages asked for least recently go first (a picture being sent stays until it is sent).
    qint64 PictureCacheBytes = qint64(64) << 20;
    qint64 PictureCacheInUse() const;
    int PicturesCached() const;
    // Whether GET /metrics is answered; when not, it is an unknown page like any other.
    bool MetricsEnabled = true;
    // The longest the GUI thread copies the model for the metrics page in one turn of its loop.
    int MetricsSliceUs = 250;
    // Requests received since the start, answered or not.
    uint64_t RequestsTotal = 0;

    bool Listening() const { return ListenSocket >= 0; }
    int ActiveWorkers() const;
    uint16_t LocalPort() const;
    // Lets queued workers finish and their results be handled (tests, shut-down).
    void WaitForWorkers();

private:
    // Gathering: a metrics scrape waits for the copy of the model to be complete.
    // Authenticating: a worker checks the login the request carries.
    enum class TState { Waiting, Gathering, Busy, Abandoned, Authenticating };
    struct TConnection {
        uint64_t Serial;
        uint32_t AcceptTick;
        TState State;
        std::unique_ptr<Tls::TSession> Tls = nullptr;
        QByteArray Request = QByteArray(); // kept while the login is checked
        bool Head = false;                 // a HEAD request waits for the metrics copy
        bool Gzip = false;                 // the metrics scrape takes a gzip-compressed answer
        bool WantsWrite = false;           // the TLS handshake waits to send
    };
    static bool Closable(TState s) { return s == TState::Waiting || s == TState::Authenticating; }
    friend struct TServerLink;
    void Accept(int listening);
    bool IsListening(int socket) const;
    void Read(int socket);
    // Answers a request whose login (if one is needed) is good; false when nothing was started.
    bool Serve(int socket, const QByteArray& request);
    // Starts a worker that sends one of the fixed responses (401, 404, 405).
    bool Reply(int socket, int status, bool head);
    bool StartWorker(int socket, TTcpThread* worker, bool head);
    void LoginChecked(const QByteArray& key, bool ok, const std::shared_ptr<const TWebConfig>& config);
    void CloseConnection(int socket);
    void RemoveFromList(int socket);
    bool EvictOldestWaiting();
    void IdleCheck();
    void WorkersDone();
    std::shared_ptr<TJpegPicture> Picture(int index);
    void StartMetrics(int socket, uint64_t serial);
    void GatherMetrics();
    void DropMetrics();

    TSocketWatcher* FWatcher = nullptr;
    QThreadPool* FPool = nullptr;
    // The metrics workers run at normal priority: a large model's text takes them long, and an
    // idle-priority thread that holds the allocator's or the memory map's lock on a busy
    // machine would hold up the GUI thread with it.
    QThreadPool* FMetricsPool = nullptr;
    // bcrypt takes tens of milliseconds a login: off the GUI thread, on few threads.
    QThreadPool* FAuthPool = nullptr;
    std::shared_ptr<const TWebConfig> FConfig;
    // Logins found good, by their keyed hash (the key is this process's own), so a browser's
    // every request does not cost a bcrypt; and the connections waiting for a check under way.
    QByteArray FLoginKey;
    QSet<QByteArray> FGoodLogins;
    std::map<QByteArray, std::vector<std::pair<int, uint64_t>>> FLoginChecks;
    // TLS handshake work done in this turn of the event loop, and whether its end is scheduled.
    int64_t FHandshakeNs = 0;
    bool FHandshakeTurnEnds = false;
    QTimer* FIdleTimer = nullptr;
    std::shared_ptr<TServerLink> FLink;
    std::unordered_map<int, TConnection> FConnections;
    std::deque<std::pair<int, uint64_t>> FWaitingOrder;
    uint64_t FNextSerial = 1;
    void TrimPictures(int keep);
    std::vector<std::shared_ptr<TJpegPicture>> FPictures;
    uint64_t FPictureUses = 0;
    std::deque<TDone> FPendingDone;
    std::shared_ptr<TMetricsPage> FMetrics; // the copy being taken
};

