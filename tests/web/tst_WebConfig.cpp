// The web configuration file (TLS and logins) and the service that follows it: what a bad file
// says, how logins are checked, the pages over TLS to curl and to a TLS client of the test's
// own, the safety limits under TLS, and the command line's --web-config.
#include "FakeSource.h"
#include "WebClient.h"
#include "WebTls.h"
#include "support/TestEnv.h"
#include "web/U_TCP_Server.h"
#include "web/U_WebConfig.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace WebClient;

namespace {
// Exit stays -1 for a program that never started, was killed after its time or crashed, so a test
// that asks for 0 fails in each of those cases. Out and Err hold the raw bytes, since a page may
// be a picture.
struct TRun {
    int Exit = -1;
    QByteArray Out, Err;
};

// Runs a program while the event loop keeps turning (the server lives on this thread).
TRun RunProgram(const QString& program, const QStringList& args, int timeoutMs = 60000) {
    QProcess p;
    p.start(program, args);
    TRun r;
    if (!p.waitForStarted(10000)) return r;
    QElapsedTimer t;
    t.start();
    // A single long wait would block this thread, and with it the server the program is talking
    // to: curl would wait for an answer that nobody sends. Each turn therefore handles waiting
    // events and then gives the process 5 ms to finish, until it has ended or timeoutMs has
    // passed.
    while (p.state() != QProcess::NotRunning && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        p.waitForFinished(5);
    }
    // A program that is still running here has used up its time. It is killed and then waited for,
    // so that the QProcess is not destroyed with a live child and exitStatus below reports a
    // crash, which makes Exit -1.
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    // exitCode means something only after a normal exit, so a killed or crashed program gets -1
    // instead of whatever number is left there.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// Cuts after the first blank line: for "HTTP/1.0 200\r\n\r\nabc" the blank line is found at 12 and
// the body starts at 12 + 4 = 16. An answer without a blank line gives an empty body. A picture
// may hold the same four bytes later on, which does no harm as the first match counts.
QByteArray Body(const QByteArray& response) {
    const qsizetype end = response.indexOf("\r\n\r\n");
    return end < 0 ? QByteArray() : response.mid(end + 4);
}
} // namespace

// Qt Test runs initTestCase before the other slots and calls each _data slot just before the test
// of the same name, once per table. The tables may therefore use the certificate and the hashes
// made in initTestCase. Every test that needs a server starts its own, so no connection or
// remembered login passes from one test to the next.
class tst_WebConfig : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void BadFiles_data();
    void BadFiles();
    void CheckLogin_data();
    void CheckLogin();
    void BasicLoginHeader_data();
    void BasicLoginHeader();
    void ServedOverTls_data();
    void ServedOverTls();
    void PlainHttpGetsNoPage();
    void ManyHandshakesAtOnce();
    void ResetDuringTlsAnswer();
    void LoginWithoutTls();
    void LimitsUnderTls();
    void LoginsFollowTheFile();
    void BadFileKeepsTheServiceOff();
    void CommandLine_data();
    void CommandLine();

private:
    // Made once and shared by the whole run, because every test only reads the certificate. Its
    // folder also receives the configuration files the tests write, which is why these can name
    // cert.pem and key.pem without a path. Two tests that write the same file name would overwrite
    // each other's file.
    std::unique_ptr<WebTls::TCert> Cert;
    // The bcrypt hashes of the two passwords, made once. The tests know the passwords themselves:
    // "wonder land" has a blank, and the other has a colon and a letter outside ASCII.
    QByteArray AliceHash, BobHash;
};

void tst_WebConfig::initTestCase() {
    // If this check fails, initTestCase fails and Qt Test skips the rest, so the later tests can
    // use Cert without asking whether it is valid.
    Cert = std::make_unique<WebTls::TCert>();
    QVERIFY2(Cert->Ok(), qPrintable(Cert->Error));
    AliceHash = WebTls::Bcrypt("wonder land");
    // The literal is split in two because a hexadecimal escape takes every hex digit that follows:
    // written in one piece, the letter b after \xb6 would become part of the escape.
    BobHash = WebTls::Bcrypt("b\xc3\xb6" "b:pass");
    // A bcrypt hash has 60 characters, and the number after $2b$ is its cost: 05 stands for 2^5 =
    // 32 rounds, low enough that the many login checks of this test take little time.
    QVERIFY(AliceHash.startsWith("$2b$05$") && BobHash.size() == 60);
}

// The error column holds only the end of a message. Rows whose cause lies in one line of the file
// mostly include the line number, so the tests also hold the loader to naming the right line.
void tst_WebConfig::BadFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // what the message ends with
    const QByteArray tls = "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n";
    QTest::newRow("unknown key") << QByteArray(tls + "  certfile: x.pem\n")
                                 << "line 4: unknown key \"certfile\" in tls_server_config";
    QTest::newRow("unknown section") << QByteArray("tls_config:\n  cert_file: cert.pem\n")
                                     << "line 1: unknown key \"tls_config\" in the file";
    QTest::newRow("cert without key") << QByteArray("tls_server_config:\n  cert_file: cert.pem\n")
                                      << "line 2: cert_file is given but no key_file";
    QTest::newRow("missing certificate") << QByteArray("tls_server_config:\n  cert_file: none.pem\n  key_file: key.pem\n")
                                         << "none.pem: No such file or directory";
    // key.pem exists and can be read but holds no certificate, so this passes the check for a
    // missing file and is refused only when the contents are loaded.
    QTest::newRow("key is no certificate") << QByteArray("tls_server_config:\n  cert_file: key.pem\n  key_file: key.pem\n")
                                           << "cannot use cert_file " + Cert->Key + ": no start line";
    // other.pem is put there by BadFiles before it loads the file. Both files are valid by
    // themselves; only the pair does not match.
    QTest::newRow("key of another certificate") << QByteArray("tls_server_config:\n  cert_file: cert.pem\n  key_file: other.pem\n")
                                                << "cannot use key_file " + Cert->Dir.filePath("other.pem") + ": key values mismatch";
    QTest::newRow("bad version") << QByteArray(tls + "  min_version: TLS1.2\n")
                                 << "line 4: min_version must be TLS10, TLS11, TLS12 or TLS13, not \"TLS1.2\"";
    QTest::newRow("versions crossed") << QByteArray(tls + "  min_version: TLS13\n  max_version: TLS12\n")
                                      << "line 5: max_version is below min_version";
    QTest::newRow("cipher suites") << QByteArray(tls + "  cipher_suites: [TLS_AES_128_GCM_SHA256]\n")
                                   << "line 4: cipher_suites is not supported: OpenSSL's defaults are used";
    QTest::newRow("client auth type") << QByteArray(tls + "  client_auth_type: Maybe\n") << "VerifyClientCertIfGiven, RequireAndVerifyClientCert";
    QTest::newRow("verify without authorities") << QByteArray(tls + "  client_auth_type: RequireAndVerifyClientCert\n")
                                                << "client certificates are verified only against a client_ca_file";
    QTest::newRow("plain password") << QByteArray("basic_auth_users:\n  alice: wonderland\n")
                                    << "line 2: the password of user \"alice\" is not a bcrypt hash";
    // A hash of another crypt scheme begins with a dollar sign too, so looking for that alone
    // would not be enough to accept it.
    QTest::newRow("md5 crypt hash") << QByteArray("basic_auth_users:\n  alice: $1$abcdefgh$0123456789012345678901\n")
                                    << "the password of user \"alice\" is not a bcrypt hash";
    // The two entries carry different hashes: taking either one silently would leave it open which
    // password counts.
    QTest::newRow("user twice") << QByteArray("basic_auth_users:\n  alice: " + AliceHash + "\n  alice: " + BobHash + "\n")
                                << "user \"alice\" is given twice";
    // A Basic login is split at its first colon, so a user name with a colon could never be
    // matched by a request.
    QTest::newRow("colon in name") << QByteArray("basic_auth_users:\n  \"a:b\": " + AliceHash + "\n")
                                   << "line 2: the user name \"a:b\" is empty or has a colon";
    QTest::newRow("users as a list") << QByteArray("basic_auth_users:\n  - alice\n")
                                     << "line 2: basic_auth_users must map user names to bcrypt hashes";
    QTest::newRow("not a mapping") << QByteArray("- tls_server_config\n") << "line 1: the file must be a mapping";
    QTest::newRow("broken YAML") << QByteArray("tls_server_config:\n  cert_file: [cert.pem\n") << "line 3: end of sequence flow not found";
    QTest::newRow("response headers") << QByteArray("http_server_config:\n  headers:\n    X-A: b\n")
                                      << "line 3: headers are not supported";
    // The empty text is a signal to BadFiles, not the contents of a file: it makes the test use a
    // name for which nothing was written.
    QTest::newRow("no such file") << QByteArray() << "missing.yml: no such file";
}

void tst_WebConfig::BadFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    // A new certificate and key are made for each row, but QFile::copy does not overwrite: it
    // succeeds in the first row and returns false from then on, when the copy is already there.
    // That is what the second half of the check below accepts. The key left there still belongs to
    // none of the shared certificate's files.
    WebTls::TCert other;
    QVERIFY(other.Ok());
    // Names relative to the file's own folder, as the exporters take them.
    QVERIFY(QFile::copy(other.Key, Cert->Dir.filePath(QStringLiteral("other.pem"))) ||
            QFile::exists(Cert->Dir.filePath(QStringLiteral("other.pem"))));
    const QString file = text.isEmpty() ? Cert->Dir.filePath(QStringLiteral("missing.yml")) : Cert->Write(QStringLiteral("bad.yml"), text);
    QString why;
    QVERIFY(!TWebConfig::Load(file, why));
    // Start and end are checked apart, so a row may leave out the middle. For "user twice" the
    // message begins with the file's name and ends with "is given twice", and the line number
    // between them is not compared.
    QVERIFY2(why.startsWith(QStringLiteral("web configuration ") + file + QStringLiteral(": ")), qPrintable(why));
    QVERIFY2(why.endsWith(error), qPrintable(why));
}

void tst_WebConfig::CheckLogin_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<bool>("good");
    QTest::newRow("alice") << QByteArray("alice") << QByteArray("wonder land") << true;
    // The password itself has a colon, and its umlaut is compared as the two UTF-8 bytes c3 b6.
    QTest::newRow("bob, colon and umlaut") << QByteArray("bob") << QByteArray("b\xc3\xb6" "b:pass") << true;
    QTest::newRow("wrong password") << QByteArray("alice") << QByteArray("wonder lane") << false;
    // Bob's password is valid, but not for alice: a name has to be checked against its own hash,
    // not against any hash in the file.
    QTest::newRow("another's password") << QByteArray("alice") << QByteArray("b\xc3\xb6" "b:pass") << false;
    QTest::newRow("empty password") << QByteArray("alice") << QByteArray() << false;
    QTest::newRow("name differs in case") << QByteArray("Alice") << QByteArray("wonder land") << false;
    QTest::newRow("name prefix") << QByteArray("alic") << QByteArray("wonder land") << false;
    // An unknown name is checked against the first user's hash for the time it takes; that hash
    // matching must still not let it in.
    QTest::newRow("unknown name, first user's password") << QByteArray("mallory") << QByteArray("wonder land") << false;
    // The length is given because the text has a NUL in it: 11 characters, the NUL and one more
    // make 13. A check that read the password as a C string would stop after "wonder land" and let
    // it in.
    QTest::newRow("password with NUL") << QByteArray("alice") << QByteArray("wonder land\0x", 13) << false;
}

void tst_WebConfig::CheckLogin() {
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, password);
    QFETCH(bool, good);
    // One hash stands plain and the other in single quotes, as YAML allows both for a text that
    // begins with a dollar sign; the rows for alice and bob thus cover both ways of writing it.
    const QString file = Cert->Write(QStringLiteral("users.yml"), "tls_server_config:\n  cert_file: cert.pem\n  key_file: key.pem\n"
                                                                  "basic_auth_users:\n  alice: " + AliceHash + "\n  bob: '" + BobHash + "'\n");
    QString why;
    const auto config = TWebConfig::Load(file, why);
    QVERIFY2(config, qPrintable(why));
    // The file has both sections, so this also shows that reading one does not push out the other.
    // LoginWithoutTls and PlainHttpGetsNoPage cover a file with only one of them.
    QVERIFY(config->Tls);
    QVERIFY(config->LoginRequired());
    QCOMPARE(config->CheckLogin(name, password), good);
}

void tst_WebConfig::BasicLoginHeader_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("password");
    // The rows append their headers without a line end or blank line after the last one, so the
    // header's value has to be found even when it runs to the very end of the request.
    const QByteArray line = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    QTest::newRow("curl") << QByteArray(line + "Authorization: Basic " + QByteArray("alice:wonder land").toBase64())
                          << true << QByteArray("alice") << QByteArray("wonder land");
    // Only the first colon separates: "bob:a:b" is the name bob with the password a:b. The row
    // also puts several blanks around the scheme and the token, and another header behind them.
    QTest::newRow("name and scheme in other case")
        << QByteArray(line + "authorization:   basic   " + QByteArray("bob:a:b").toBase64() + "  \r\nAccept: */*")
        << true << QByteArray("bob") << QByteArray("a:b");
    // An empty password still counts as a login that was given, unlike a token without a colon,
    // which counts as none.
    QTest::newRow("empty password") << QByteArray(line + "Authorization: Basic " + QByteArray("alice:").toBase64()) << true
                                    << QByteArray("alice") << QByteArray();
    QTest::newRow("none") << QByteArray(line + "Accept: */*") << false << QByteArray() << QByteArray();
    QTest::newRow("bearer token") << QByteArray(line + "Authorization: Bearer abc") << false << QByteArray() << QByteArray();
    QTest::newRow("no colon") << QByteArray(line + "Authorization: Basic " + QByteArray("alice").toBase64()) << false
                              << QByteArray() << QByteArray();
    QTest::newRow("not base64") << QByteArray(line + "Authorization: Basic !!!!") << false << QByteArray() << QByteArray();
    // The request stops right after the scheme, as one may that was read only up to a limit; there
    // is no token to decode and nothing past the end may be read.
    QTest::newRow("cut off") << QByteArray(line + "Authorization: Basic") << false << QByteArray() << QByteArray();
}

void tst_WebConfig::BasicLoginHeader() {
    QFETCH(QByteArray, request);
    QFETCH(bool, found);
    const auto login = BasicLogin(request);
    QCOMPARE(bool(login), found);
    // For rows without a login the name and password columns are only fillers, and there is
    // nothing to compare them with.
    if (!login) return;
    QTEST(login->Name, "name");
    QTEST(login->Password, "password");
}

void tst_WebConfig::ServedOverTls_data() {
    QTest::addColumn<QStringList>("args"); // curl's, before the URL
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contains");
    // The arguments go to the program as a list and through no shell, so the blank in the password
    // needs no quoting.
    const QStringList alice{QStringLiteral("-u"), QStringLiteral("alice:wonder land")};
    // The status column is the exact start of the answer. The HTML pages and pictures say
    // "HTTP/1.0 200" without a text after the number, while the metrics page says "200 OK", so the
    // rows cannot share one start.
    QTest::newRow("frame set") << alice << "" << QByteArray("HTTP/1.0 200\r\nContent-type: text/html; charset=utf-8\r\n")
                               << QByteArray("<FRAME SRC=\"WindowTopPictMode0.html\"");
    // ff d8 ff are the bytes with which a JPEG file begins.
    QTest::newRow("picture") << alice << "GetPictPictMode0.jpeg" << QByteArray("HTTP/1.0 200\r\nContent-type: image/jpeg\r\n")
                             << QByteArray("\xff\xd8\xff");
    QTest::newRow("metrics") << alice << "metrics" << QByteArray("HTTP/1.0 200 OK\r\n")
                             << QByteArray("\nnyvora_network_status{network=\"Office\",status=\"UP\"} 1\n");
    QTest::newRow("no such page") << alice << "favicon.ico" << QByteArray("HTTP/1.0 404 Not Found\r\n") << QByteArray("404");
    QTest::newRow("no login") << QStringList() << "" << QByteArray("HTTP/1.0 401 Unauthorized\r\n")
                              << QByteArray("401 Unauthorized");
    QTest::newRow("no login, metrics") << QStringList() << "metrics" << QByteArray("HTTP/1.0 401 Unauthorized\r\n")
                                       << QByteArray("401");
    // With a login the same path gives 404, as in the row above. Without one it gives 401, so the
    // answer does not tell whether such a page exists: the login is checked before the page is
    // looked up.
    QTest::newRow("no login, no such page") << QStringList() << "favicon.ico" << QByteArray("HTTP/1.0 401 Unauthorized\r\n")
                                            << QByteArray("401");
    QTest::newRow("wrong password") << QStringList{"-u", "alice:wonder"} << "WindowLeftPictMode0.html"
                                    << QByteArray("HTTP/1.0 401 Unauthorized\r\n") << QByteArray("401");
    QTest::newRow("unknown user") << QStringList{"-u", "eve:wonder land"} << "GetPictPictMode0.jpeg"
                                  << QByteArray("HTTP/1.0 401 Unauthorized\r\n") << QByteArray("401");
    QTest::newRow("second user") << QStringList{"-u", "bob:b\xc3\xb6" "b:pass"} << "WindowLeftPictMode0.html"
                                 << QByteArray("HTTP/1.0 200\r\n") << QByteArray("> Office<BR>");
    // The login is accepted first and the method refused afterwards; otherwise this would be a
    // 401.
    QTest::newRow("post with login") << QStringList{"-u", "alice:wonder land", "-X", "POST"} << ""
                                     << QByteArray("HTTP/1.0 405 Method Not Allowed\r\n") << QByteArray("405");
}

void tst_WebConfig::ServedOverTls() {
    QFETCH(QStringList, args);
    QFETCH(QString, path);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contains);
    TestEnv env;
    // The server keeps a plain pointer to the source. Locals are destroyed in reverse order, so
    // the model has to be declared before the server to outlive it.
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.WebConfigFile = Cert->Config(QStringLiteral("web.yml"), "  alice: " + AliceHash + "\n  bob: " + BobHash + "\n");
    // Port 0 lets the system choose a free port, which LocalPort then tells; runs at the same time
    // do not get in each other's way.
    server.Init(true, 0);
    QVERIFY(server.Listening());
    // The certificate is the test's own: curl trusts it, and nothing else, for 127.0.0.1.
    const TRun r = RunProgram(QStringLiteral("curl"), QStringList{"-s", "-i", "--max-time", "20", "--cacert", Cert->Cert} + args +
                                                           QStringList{QStringLiteral("https://127.0.0.1:%1/").arg(server.LocalPort()) + path});
    // curl ends with 0 for a 401 or 404 as well, since it is not told to treat those as errors. A
    // failure here means the connection, the certificate or the length of the body was wrong.
    QCOMPARE(r.Exit, 0);
    QVERIFY2(r.Out.startsWith(status), r.Out.left(300).constData());
    const QByteArray body = Body(r.Out);
    QVERIFY2(body.contains(contains), body.left(300).constData());
    QVERIFY(r.Out.contains(QByteArray("Content-length: " + QByteArray::number(body.size()) + "\r\n\r\n")));
    // A login asked for says how; a refused one never carries a page.
    QCOMPARE(r.Out.contains("\r\nWWW-Authenticate: Basic realm=\"Nyvora\", charset=\"UTF-8\"\r\n"), status.contains("401"));
    if (status.contains("401")) QVERIFY(!body.contains("FRAME") && !body.contains("Office") && !body.contains("nyvora_"));
    // The order matters: once the workers are done and the connections are gone, no late report
    // can still arrive after the Bugs lines were looked at.
    server.WaitForWorkers();
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QVERIFY2(env.BugLines().isEmpty(), qPrintable(env.BugLines().join('\n')));
}

void tst_WebConfig::PlainHttpGetsNoPage() {
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    // The empty list of users gives a file with TLS alone, which the check after Init confirms:
    // Tls is set and no login is required.
    server.WebConfigFile = Cert->Config(QStringLiteral("tls-only.yml"), QByteArray());
    server.Init(true, 0);
    QVERIFY(server.Listening());
    QVERIFY(server.WebConfig() && server.WebConfig()->Tls && !server.WebConfig()->LoginRequired());
    const uint16_t port = server.LocalPort();
    for (const QByteArray& path : {QByteArray("/"), QByteArray("/metrics"), QByteArray("/WindowTopPictMode0.html")}) {
        const QByteArray r = Request(port, "GET " + path + " HTTP/1.0\r\n\r\n");
        // A TLS server may answer such bytes with an alert or with nothing. Both are accepted;
        // what must not appear is an HTTP answer or any text of a page.
        QVERIFY2(!r.contains("HTTP/1.0") && !r.contains("Nyvora") && !r.contains("nyvora_"), r.constData());
    }
    // Waiting for the connections to close comes first, so that the line of each failed handshake
    // is in the log when the three are counted, one for each path.
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QVERIFY(env.AlarmLines().filter(QStringLiteral(": TcpServer: TLS handshake failed, RecvSocket = ")).size() == 3);
    // Over TLS without a login (none is asked for) the pages come.
    bool handshake = false;
    const QByteArray r = Run([&] { return WebTls::TlsRequest(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n", Cert->Cert, &handshake); });
    QVERIFY(handshake);
    QVERIFY2(r.contains("Nyvora 1.5"), r.constData());
    QVERIFY(env.BugLines().isEmpty());
}

void tst_WebConfig::ManyHandshakesAtOnce() {
    // RSA makes each handshake cost the GUI thread a millisecond or more, so a burst of new
    // connections is spread over several turns of its event loop: every one is still served.
    WebTls::TCert rsa(QStringLiteral("rsa:2048"));
    QVERIFY2(rsa.Ok(), qPrintable(rsa.Error));
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.WebConfigFile = rsa.Config(QStringLiteral("rsa.yml"), QByteArray());
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();
    const QString ca = rsa.Cert;
    const QList<QByteArray> answers = Run([port, ca] {
        // With the policy async each request runs on a thread of its own, so the 40 clients are
        // under way before the first result is asked for. Collecting them in the order of their
        // start would be the wrong place to wait if they were made one by one.
        std::vector<std::future<QByteArray>> all;
        for (int i = 0; i < 40; ++i)
            all.push_back(std::async(std::launch::async, [port, ca] {
                return WebTls::TlsRequest(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n", ca);
            }));
        QList<QByteArray> out;
        for (auto& f : all) out << f.get();
        return out;
    });
    for (const QByteArray& a : answers) QVERIFY2(a.contains("Nyvora 1.5"), a.constData());
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_WebConfig::ResetDuringTlsAnswer() {
    // A client that resets while a large picture is sent over TLS: the send fails, and the
    // program neither dies of the broken pipe nor stops serving.
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    model->Size = QSize(2400, 2400); // noise that compresses badly
    TTcpServer server;
    server.Source = model.get();
    // 2^30 ms is about 12 days, so no recheck of the picture comes due during the test and the
    // requests get the same one.
    server.PictureRecheckMs = 1 << 30;
    server.WebConfigFile = Cert->Config(QStringLiteral("reset.yml"), QByteArray());
    server.Init(true, 0);
    const uint16_t port = server.LocalPort();
    const QString ca = Cert->Cert;
    const QByteArray get("GET /GetPictPictMode0.jpeg HTTP/1.0\r\n\r\n");
    // One complete download shows that the answer is over 100,000 bytes, long enough for a reset
    // to fall into the middle of it.
    QVERIFY(Run([&] { return WebTls::TlsRequest(port, get, ca); }).size() > 100000);
    for (int i = 0; i < 3; ++i) QVERIFY(Run([&] { return WebTls::TlsResetDuringAnswer(port, get, ca); }) > 0);
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QVERIFY(Run([&] { return WebTls::TlsRequest(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n", ca); }).contains("Nyvora 1.5"));
    // The number of lines is left open: whether a reset catches the server inside a send depends
    // on timing. If there are lines, they may only be about the failed send.
    for (const QString& b : env.BugLines())
        QVERIFY2(b.contains(QStringLiteral("Method:  Execute. Error: send error ")), qPrintable(b));
}

void tst_WebConfig::LoginWithoutTls() {
    // Logins alone (as the exporters allow) guard plain HTTP just the same.
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.WebConfigFile = Cert->Config(QStringLiteral("login-only.yml"), "  alice: " + AliceHash + "\n", false);
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();
    const QByteArray refused = Request(port, "GET / HTTP/1.0\r\n\r\n");
    QVERIFY2(refused.startsWith("HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic"), refused.constData());
    // A refused HEAD gets the same status as a GET, but the answer has to end with the blank line
    // after the headers.
    const QByteArray head = Request(port, "HEAD / HTTP/1.0\r\n\r\n");
    QVERIFY(head.startsWith("HTTP/1.0 401 Unauthorized\r\n") && head.endsWith("\r\n\r\n") && !head.contains("<html>"));
    const QByteArray good = Request(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\nAuthorization: Basic " +
                                              QByteArray("alice:wonder land").toBase64() + "\r\n\r\n");
    QVERIFY2(good.contains("Nyvora 1.5"), good.constData());
    // Requests that wait for the same check at once are all answered.
    const QList<QByteArray> answers = Run([port] {
        std::vector<std::future<QByteArray>> all;
        for (int i = 0; i < 6; ++i)
            all.push_back(std::async(std::launch::async, [port, i] {
                // Odd numbers get the right password and even ones a wrong one. The results are
                // collected in the order of the threads' start, so the loop below can tell from an
                // answer's index which status to expect.
                const QByteArray who = i % 2 ? "alice:wonder land" : "alice:wonder lane";
                const int s = Connect(port);
                SendText(s, "GET /WindowLeftPictMode0.html HTTP/1.0\r\nAuthorization: Basic " + who.toBase64() + "\r\n\r\n");
                QByteArray r = ReadAll(s);
                ::close(s);
                return r;
            }));
        QList<QByteArray> out;
        for (auto& f : all) out << f.get();
        return out;
    });
    for (int i = 0; i < answers.size(); ++i)
        QVERIFY2(answers[i].startsWith(i % 2 ? "HTTP/1.0 200\r\n" : "HTTP/1.0 401 Unauthorized\r\n"), answers[i].constData());
    QTRY_COMPARE(server.OpenConnections.size(), 0);
    QVERIFY(env.BugLines().isEmpty());
}

void tst_WebConfig::LimitsUnderTls() {
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.WebConfigFile = Cert->Config(QStringLiteral("limits.yml"), "  alice: " + AliceHash + "\n");
    server.MaxConnections = 4;
    // Long enough that a slow (sanitizer) build still sees the four connections open.
    server.IdleTimeoutMs = 2000;
    server.Init(true, 0);
    QVERIFY(server.Listening());
    const uint16_t port = server.LocalPort();
    // The header carries its own line end, so a request that ends with it needs just one more
    // "\r\n" for the blank line.
    const QByteArray login = "Authorization: Basic " + QByteArray("alice:wonder land").toBase64() + "\r\n";

    // Connections that never finish a handshake are closed after the idle time.
    const QByteArray silent = Run([port] {
        const int s = Connect(port);
        // The length is given because the fifth byte is a NUL, at which a plain C string would
        // end. ReadAll may wait 20 seconds, well beyond the idle time of 2 seconds, so an empty
        // result means that the server closed the connection.
        SendText(s, QByteArray("\x16\x03\x01\x02\x00\x01", 6)); // the start of a ClientHello, no more
        QByteArray r = ReadAll(s, 20000);
        ::close(s);
        return r;
    });
    QCOMPARE(silent, QByteArray());
    QTRY_COMPARE(server.OpenConnections.size(), 0);

    // The cap on connections holds: silent ones make room for a real client.
    std::vector<int> idle = Run([port] {
        std::vector<int> all;
        for (int i = 0; i < 10; ++i) all.push_back(Connect(port));
        return all;
    });
    // Ten clients connected, but the cap is 4: the count has to settle there. The client's
    // descriptors of those that were dropped stay in idle and are closed below with the others.
    QTRY_VERIFY(server.OpenConnections.size() == 4);
    bool handshake = false;
    QByteArray r = Run([&] { return WebTls::TlsRequest(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n" + login + "\r\n", Cert->Cert, &handshake); });
    QVERIFY(handshake);
    QVERIFY2(r.contains("Nyvora 1.5"), r.constData());
    QVERIFY(server.OpenConnections.size() <= 4);
    for (int s : idle) ::close(s);
    QTRY_COMPARE(server.OpenConnections.size(), 0);

    // At most 1,000 bytes of a request are read under TLS too: the login beyond them is unseen,
    // and so is the "HTTP" of the request line.
    r = Run([&] {
        return WebTls::TlsRequest(port, "GET /" + QByteArray(4000, 'A') + " HTTP/1.0\r\n" + login + "\r\n", Cert->Cert, &handshake);
    });
    QVERIFY(handshake);
    // The first 1,000 bytes are "GET /" and 995 times A, without "HTTP" and without a login. Such
    // a request gets no answer at all, not even a 401, and leaves one line in the Bugs panel.
    QCOMPARE(r, QByteArray());
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines()[0].contains(QStringLiteral("Method:  ProcessRequest . Error:")));
    // Here the request line fits into the limit but the login does not: the request line takes 39
    // bytes, "X-Pad: " and its value 1,007 and the line end 2, so the login begins after byte
    // 1,048. The request is understood and answered as one without a login.
    r = Run([&] { return WebTls::TlsRequest(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\nX-Pad: " + QByteArray(1000, 'p') + "\r\n" + login + "\r\n", Cert->Cert); });
    QVERIFY2(r.startsWith("HTTP/1.0 401 Unauthorized\r\n"), r.constData());
    QTRY_COMPARE(server.OpenConnections.size(), 0);
}

void tst_WebConfig::LoginsFollowTheFile() {
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    server.WebConfigFile = Cert->Config(QStringLiteral("change.yml"), "  alice: " + AliceHash + "\n", false);
    server.Init(true, 0);
    const uint16_t port = server.LocalPort();
    auto get = [&](const QByteArray& who) {
        return Request(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\nAuthorization: Basic " + who.toBase64() + "\r\n\r\n");
    };
    QVERIFY(get("alice:wonder land").contains("Nyvora 1.5"));
    QVERIFY(get("alice:wonder land").contains("Nyvora 1.5")); // now from the remembered logins
    // A new password in the file, read when the service is started again: the old one that
    // worked a moment ago no longer does.
    Cert->Config(QStringLiteral("change.yml"), "  alice: " + BobHash + "\n", false);
    // Starting again on the same port reads the file anew. It must also drop the remembered
    // logins, or the old password, accepted a moment ago, would still open the page.
    server.Init(true, port);
    QVERIFY(get("alice:wonder land").startsWith("HTTP/1.0 401 Unauthorized\r\n"));
    QVERIFY(get("alice:b\xc3\xb6" "b:pass").contains("Nyvora 1.5"));
    // Without a file the service is open again.
    server.WebConfigFile.clear();
    server.Init(true, port);
    QVERIFY(Request(port, "GET /WindowTopPictMode0.html HTTP/1.0\r\n\r\n").contains("Nyvora 1.5"));
    QVERIFY(env.BugLines().isEmpty());
}

void tst_WebConfig::BadFileKeepsTheServiceOff() {
    TestEnv env;
    std::unique_ptr<TFakeSource> model(TFakeSource::TwoNetworks());
    TTcpServer server;
    server.Source = model.get();
    // The service first runs openly without a file, so the second Init has to do more than refuse
    // to start: it must also stop what was already listening.
    server.Init(true, 0);
    const uint16_t port = server.LocalPort();
    QVERIFY(server.Listening());
    // A file that cannot be read does not leave the service open without its TLS or logins.
    server.WebConfigFile = Cert->Write(QStringLiteral("broken.yml"), "basic_auth_users:\n  alice: secret\n");
    server.Init(true, port);
    QVERIFY(!server.Listening());
    // Listening could say no while the socket is still open; a real attempt to connect shows that
    // the port is closed.
    QCOMPARE(Connect(port), -1);
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY2(env.BugLines()[0].endsWith(QStringLiteral("Method:  Init. Error: web configuration ") + server.WebConfigFile +
                                        QStringLiteral(": line 2: the password of user \"alice\" is not a bcrypt hash")),
             qPrintable(env.BugLines()[0]));
}

void tst_WebConfig::CommandLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("said");
    QTest::newRow("broken") << QByteArray("basic_auth_users: [\n") << QByteArray("line 2: ");
    QTest::newRow("missing key file") << QByteArray("tls_server_config:\n  cert_file: cert.pem\n  key_file: gone.pem\n")
                                      << QByteArray("cannot use key_file ");
    // As in BadFiles, an empty text means that no file is written and a name is used that does not
    // exist.
    QTest::newRow("not there") << QByteArray() << QByteArray(": no such file");
}

void tst_WebConfig::CommandLine() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, said);
    const QString file = text.isEmpty() ? Cert->Dir.filePath(QStringLiteral("absent.yml")) : Cert->Write(QStringLiteral("cli.yml"), text);
    // The program gets an empty folder for its settings, so the run neither depends on the user's
    // own configuration nor changes it.
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    p.setProcessEnvironment(e);
    // A bad file ends the run with the reason, before any window or service.
    p.start(QString::fromLocal8Bit(qgetenv("NYVORA_BIN")), {QStringLiteral("--headless"), QStringLiteral("--web-config"), file});
    // A program that ignored the bad file and went on serving would not end by itself and would
    // fail here after a minute.
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QByteArray reason = p.readAllStandardError();
    QVERIFY2(reason.startsWith(QByteArray("nyvora: web configuration " + file.toLocal8Bit() + ": ")) && reason.contains(said),
             reason.constData());
    QVERIFY(p.readAllStandardOutput().isEmpty());
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included below, after the class.
QTEST_MAIN(tst_WebConfig)
#include "tst_WebConfig.moc"
