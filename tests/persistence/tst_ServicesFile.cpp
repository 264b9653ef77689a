// The catalogue's start-up step with and without the services file.
#include "model/U_Services.h"
#include "model/U_ServicesFile.h"
#include "support/TestEnv.h"

#include <QFile>
#include <QtTest>

namespace {
// Renders the catalogue in list order, one string per service, so a single compare covers order,
// names, ports and commands. UDP entries get a prefix because a TCP service can share their name
// and port, as echo (7) does; brackets appear only when there are commands.
QStringList Catalogue() {
    QStringList out;
    for (const TService* s : *ServicesList) {
        QString line = (dynamic_cast<const TServiceUdp*>(s) ? QStringLiteral("udp ") : QString()) + s->Description();
        if (auto* t = dynamic_cast<const TServiceTcpUdp*>(s); t && !t->Commands.isEmpty())
            line += QStringLiteral(" [") + t->Commands.join(QLatin1Char('|')) + QLatin1Char(']');
        out << line;
    }
    return out;
}
} // namespace

class tst_ServicesFile : public QObject {
    Q_OBJECT
private slots:
    // Runs first: the catalogue is still as the program built it at start.
    void withoutFile() {
        TestEnv env;
        ServicesListInit();
        // Without a file Ping stands between the TCP and UDP entries; the tests that read a file
        // find it first.
        QCOMPARE(Catalogue(),
                 QStringList({"echo (7)", "ftp (21) [User <username>|Pass <password>|Pwd|Type A|Type I|List|Cwd "
                              "<directoryname>|Cdup|Noop|Quit]",
                              "telnet (23)", "smtp (25) [Helo <smtpclientaddress>|Mail from: <fromaddress>|Rcpt to: "
                              "<toaddress>|Data|Quit]",
                              "dns (53)", "http (80)", "pop3 (110) [User <username>|Pass <password>|List|Retr <message "
                              "number>|Dele <message number>|Quit]",
                              "nntp (119)", "imap (143)", "ldap (389)", "Ping", "udp echo (7)", "udp daytime (13)", "udp qotd (17)"}));
        QVERIFY(env.BugLines().isEmpty());
    }

    void withFile() {
        TestEnv env;
        QFile f(ServicesFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Properties]\r\nApplication=Nyvora\r\nanything\tat all\r\n[TcpServices]\r\nweb\t80\r\nssh\t22\r\nweb\t8080\r\n"
                "[ServiceCommandList]\r\nweb\tGET / HTTP/1.0\r\nnone\tignored\r\nssh\tSSH-2.0-test\r\nweb\tHEAD / HTTP/1.0\r\n");
        // Closing flushes the buffered text, which must be in the file before ServicesListInit
        // reads it.
        f.close();
        ServicesListInit();
        // Commands are matched by service name, not by port: both web entries receive GET and
        // HEAD, in file order. The line for none matches no service and is dropped without a
        // report, and the UDP entries stay although the file lists none.
        QCOMPARE(Catalogue(), QStringList({"Ping", "web (80) [GET / HTTP/1.0|HEAD / HTTP/1.0]", "ssh (22) [SSH-2.0-test]",
                                           "web (8080) [GET / HTTP/1.0|HEAD / HTTP/1.0]", "udp echo (7)",
                                           "udp daytime (13)", "udp qotd (17)"}));
        QVERIFY(env.BugLines().isEmpty());
    }

    void portThatIsNotANumber() {
        TestEnv env;
        QFile f(ServicesFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The bad port is reported and taken as 0; the field stays ahead and names the next entry.
        f.write("[Properties]\r\n[TcpServices]\r\nweb\teighty\r\n22\tx\r\n[ServiceCommandList]\r\nweb\tGET\r\n");
        f.close();
        ServicesListInit();
        // Fields are consumed one after another: web fails on eighty, eighty then takes 22 from
        // the next line as its port, and x finds no number before the section header. That header
        // still counts, since web gets its GET.
        QCOMPARE(Catalogue(), QStringList({"Ping", "web (0) [GET]", "eighty (22)", "x (0)", "udp echo (7)", "udp daytime (13)",
                                           "udp qotd (17)"}));
        // One report each for the ports of web and x; eighty gets 22 without one.
        QCOMPARE(env.BugLines().size(), 2);
        QVERIFY(env.BugLines().first().contains("Method:  read_int. Error: 'eighty' is not a valid integer value"));
    }

    void shippedFile() {
        // The services file of the installation folder reads without a report.
        TestEnv env;
        // QFile::copy does not overwrite, so this relies on the new environment having no services
        // file yet.
        QVERIFY(QFile::copy(QStringLiteral(NYVORA_SOURCE_DIR "/dist/Models/Services"), ServicesFileName()));
        ServicesListInit();
        const QStringList c = Catalogue();
        QCOMPARE(c.first(), QStringLiteral("Ping"));
        QVERIFY(c.contains("ssh (22)"));
        QVERIFY(c.contains("http (80) [GET / HTTP/1.0|HEAD / HTTP/1.0]"));
        QCOMPARE(c.last(), QStringLiteral("udp qotd (17)"));
        QVERIFY(env.BugLines().isEmpty());
    }
};

QTEST_MAIN(tst_ServicesFile)
#include "tst_ServicesFile.moc"
