// Printing from the main window: "P&rint Setup..." chooses a PDF file or a print queue, "Print
// &All" and "Print &Page" print each network's page as the view draws it, and a job that fails is
// reported once with the cursor given back. The print queue is a CUPS queue of a scheduler of the
// test's own (its socket in a temporary folder) whose backend keeps each job as a file.
#include "support/MainWindowEnv.h"
#include "app/U_FormMain.h"
#include "gui/views/U_PagePrint.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Dialogs.h"
#include "core/U_Error.h"
#include "core/U_Regis.h"
#include "model/U_FormView.h"
#include "model/U_Model.h"
#include "model/U_Node.h"
#include "model/U_NodeIcons.h"
#include "model/U_Segment.h"

#include <memory>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QMessageBox>
#include <QStackedWidget>
#include <QtTest>
#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {
const char* const Queue = "NyvoraTest";

QString Run(const QString& program, const QStringList& args, const QProcessEnvironment& env = {}) {
    QProcess p;
    if (!env.isEmpty()) p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(60000)) return QStringLiteral("(timed out)");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// Whether the program's printer has a destination: a queue or a file.
bool Destination() {
    const QPrinter* pr = PagePrint::CurrentPrinter();
    return !pr->printerName().isEmpty() || !pr->outputFileName().isEmpty();
}

int PageCount(const QString& pdf) {
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(Run(QStringLiteral("pdfinfo"), {pdf}));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

// Page n of the PDF as a picture at 48 dots per inch: half the screen's 96, so a page pixel at
// (x, y) lands on (x / 2, y / 2).
QImage PageImage(const QString& pdf, int n, const QString& folder) {
    const QString base = folder + QStringLiteral("/page%1").arg(n);
    Run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("48"), QStringLiteral("-f"), QString::number(n),
                                     QStringLiteral("-l"), QString::number(n), QStringLiteral("-singlefile"),
                                     QStringLiteral("-png"), pdf, base});
    return QImage(base + QStringLiteral(".png"));
}

// Pixels darker than limit (the silver of a segment bar is 192).
int DarkPixels(const QImage& img, const QRect& r, int limit = 160) {
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (img.valid(x, y) && qGray(img.pixel(x, y)) < limit) ++dark;
    return dark;
}

// Answers the print set-up dialog once it is up: the destination entry and, for a file, its name.
void AnswerPrintSetup(const QString& destination, const QString& fileName) {
    QTimer::singleShot(0, [destination, fileName] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        QVERIFY(printers);
        const int index = printers->findText(destination);
        QVERIFY2(index >= 0, qPrintable(destination));
        printers->setCurrentIndex(index);
        if (!fileName.isEmpty()) {
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
            QVERIFY(edit);
            edit->setText(fileName);
        }
        dialog->accept();
    });
}

// Answers the next print dialog: accepts it with a destination, or (an empty one) cancels it.
// seen tells whether a dialog came up at all.
void AnswerPrintDialog(bool* seen, const QString& destination, const QString& fileName) {
    *seen = false;
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        *seen = true;
        if (destination.isEmpty()) {
            dialog->reject();
            return;
        }
        auto* printers = dialog->findChild<QComboBox*>(QStringLiteral("printers"));
        if (printers) printers->setCurrentIndex(printers->findText(destination));
        if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("filename")); edit && !fileName.isEmpty())
            edit->setText(fileName);
        dialog->accept();
    });
}
} // namespace

class tst_Printing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void printBeforeSetup();
    void printAllToPdfFile();
    void failedJobReportsOnce();
    void printToQueue();

private:
    void BuildNetworks();
    void AddQueue();
    QStringList NewBugs() const;
    // The texts of the message boxes shown since the case began.
    QStringList Messages;
    int BugsBefore = 0;
    QTemporaryDir Dir;
    QTemporaryDir Cups;
    QProcess Scheduler;
    std::unique_ptr<MainWindowEnv> Env;
    TFormMain* Main = nullptr;
};

void tst_Printing::initTestCase() {
    QStandardPaths::setTestModeEnabled(true);
    // The scheduler reads everything from its own folder and listens only on a local socket.
    const QString d = Cups.path();
    QDir().mkpath(d + QStringLiteral("/conf"));
    for (const char* sub : {"cache", "spool", "state", "tmp", "log", "out", "bin/backend"}) QDir().mkpath(d + QLatin1Char('/') + QLatin1String(sub));
    QFile::link(QStringLiteral("/usr/lib/cups/daemon"), d + QStringLiteral("/bin/daemon"));
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                 QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
    for (const char* open : {"tmp", "out"})
        QFile::setPermissions(d + QLatin1Char('/') + QLatin1String(open), QFileDevice::Permissions(0x7777));
    const auto write = [](const QString& path, const QString& text, QFileDevice::Permissions perms = {}) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
        f.close();
        if (perms) f.setPermissions(perms);
    };
    write(d + QStringLiteral("/conf/cupsd.conf"),
          QStringLiteral("Listen %1/cups.sock\nLogLevel warn\nBrowsing Off\nWebInterface No\nDefaultAuthType None\n"
                         "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                         "<Location /admin>\nOrder allow,deny\nAllow all\n</Location>\n"
                         "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n")
              .arg(d));
    const bool root = ::geteuid() == 0;
    const QString user = root ? QStringLiteral("lp") : qEnvironmentVariable("USER");
    write(d + QStringLiteral("/conf/cups-files.conf"),
          QStringLiteral("ServerRoot %1/conf\nCacheDir %1/cache\nDataDir /usr/share/cups\n"
                         "DocumentRoot /usr/share/cups/doc-root\nRequestRoot %1/spool\nServerBin %1/bin\n"
                         "StateDir %1/state\nTempDir %1/tmp\nAccessLog %1/log/access_log\nErrorLog %1/log/error_log\n"
                         "PageLog %1/log/page_log\nSystemGroup %2\nUser %3\nGroup %3\n")
              .arg(d, root ? QStringLiteral("root") : user, user));
    // The backend keeps each job in out/, named by its job number.
    write(d + QStringLiteral("/bin/backend/keep"),
          QStringLiteral("#!/bin/sh\n[ $# -eq 0 ] && { echo 'direct keep \"Unknown\" \"Keep\"'; exit 0; }\n"
                         "cat \"${6:-/dev/stdin}\" > \"%1/out/job-$1.part\" && mv \"%1/out/job-$1.part\" \"%1/out/job-$1.pdf\"\n")
              .arg(d),
          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    Scheduler.setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler ends with this program even when it does not get to clean up.
    Scheduler.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    Scheduler.start(QStringLiteral("/usr/sbin/cupsd"), {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/conf/cupsd.conf"),
                                                        QStringLiteral("-s"), d + QStringLiteral("/conf/cups-files.conf")});
    QVERIFY2(Scheduler.waitForStarted(), "cupsd (cups-daemon) is needed");
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(d + QStringLiteral("/cups.sock")); }, 20000));
    // Qt's print support asks the scheduler this variable names; set before the first printer.
    qputenv("CUPS_SERVER", (d + QStringLiteral("/cups.sock")).toLocal8Bit());
    // The queue comes with the first case that needs it: until then the system has no printer.

    // No auto-load: the first activation opens one empty network.
    Env = std::make_unique<MainWindowEnv>(Dir.filePath(QStringLiteral("settings.ini")),
                                          QVariantMap{{"AutoLoadEnabled", 0}, {"AutoLoadFile", QString()}});
    Main = Env->Main;
    Main->FormActivate();
}

void tst_Printing::AddQueue() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), Cups.path() + QStringLiteral("/cups.sock"));
    Run(QStringLiteral("lpadmin"), {QStringLiteral("-p"), QLatin1String(Queue), QStringLiteral("-E"), QStringLiteral("-v"),
                                    QStringLiteral("keep:/jobs"), QStringLiteral("-m"), QStringLiteral("raw")},
        env);
    QVERIFY2(Run(QStringLiteral("lpstat"), {QStringLiteral("-p"), QLatin1String(Queue)}, env).contains(QStringLiteral("enabled")),
             qPrintable(Scheduler.readAll()));
}

void tst_Printing::cleanupTestCase() {
    Env.reset();
    Main = nullptr;
    Scheduler.terminate();
    if (!Scheduler.waitForFinished(10000)) Scheduler.kill();
    Scheduler.waitForFinished();
}

void tst_Printing::init() {
    // Each case starts from a new model of its own three networks.
    Main->MM_NewClick();
    BuildNetworks();
    BugsBefore = int(Bugs->Lines().size());
    Messages.clear();
    MessageDlgAnswer = [this](const QString& text) {
        Messages << text;
        return QMessageBox::Ok;
    };
    // An active printer refuses a new destination with this warning: it must never come.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("while printer is active")));
}

void tst_Printing::cleanup() { MessageDlgAnswer = nullptr; }

QStringList tst_Printing::NewBugs() const { return Bugs->Lines().mid(BugsBefore); }

// Three networks: a workstation on a segment (A4 portrait), an empty one in landscape, and a
// server alone.
void tst_Printing::BuildNetworks() {
    TFormView* first = TFormView::ClassVar().List[0];
    first->SetCaption(QStringLiteral("Office"));
    first->Select(true);
    auto* lan = new TSegment(80, 400, 600, 4, first, QStringLiteral("lan"), false);
    Q_UNUSED(lan);
    new TNode(QPixmap::fromImage(NodeIconImage(QStringLiteral("Workstation"))), QStringLiteral("Workstation.bmp"), 200, 150, 32,
              32, QStringLiteral("ws"), first, false);
    auto* second = new TFormView(QStringLiteral("Lab"), 0, 1, false);
    Q_UNUSED(second);
    auto* third = new TFormView(QStringLiteral("Rack"), 0, 0, false);
    new TNode(QPixmap::fromImage(NodeIconImage(QStringLiteral("Server"))), QStringLiteral("Server.bmp"), 400, 600, 32, 32,
              QStringLiteral("srv"), third, false);
    first->Select(false);
}

// The first print of the run, before any set-up, on a system without a printer (the first case,
// run before any queue is added): the print dialog asks where to; cancelling it prints nothing,
// and what it chooses stays chosen.
void tst_Printing::printBeforeSetup() {
    QVERIFY2(!Destination(), qPrintable(PagePrint::CurrentPrinter()->printerName()));
    const QString pdf = Dir.filePath(QStringLiteral("first.pdf"));
    // A job begun with nowhere to go fails with a reason for the user and no programming error,
    // and leaves the printer able to take a destination.
    QString failure;
    QVERIFY(!PagePrint::PrintPages(TFormView::ClassVar().List.Snapshot(), nullptr, &failure));
    QCOMPARE(failure, QStringLiteral("No printer is set up"));
    QCOMPARE(NewBugs(), QStringList());
    QVERIFY(!QGuiApplication::overrideCursor());
    PagePrint::CurrentPrinter()->setOutputFileName(pdf);
    QCOMPARE(PagePrint::CurrentPrinter()->outputFileName(), pdf);
    QVERIFY(PagePrint::PrintPages(TFormView::ClassVar().List.Snapshot(), nullptr, &failure));
    QCOMPARE(PageCount(pdf), 3);
    QFile::remove(pdf);
    PagePrint::CurrentPrinter()->setOutputFileName(QString());
    QVERIFY(!Destination());

    bool seen = false;
    AnswerPrintDialog(&seen, QString(), QString());
    Main->MM_PrintPageClick();
    QVERIFY(seen);
    QCOMPARE(NewBugs(), QStringList());
    QCOMPARE(Messages, QStringList());
    QVERIFY2(!Destination(), qPrintable(PagePrint::CurrentPrinter()->printerName()));
    QVERIFY(!QGuiApplication::overrideCursor());

    AnswerPrintDialog(&seen, QStringLiteral("Print to File (PDF)"), pdf);
    Main->MM_PrintAllClick();
    QVERIFY(seen);
    QCOMPARE(NewBugs(), QStringList());
    QCOMPARE(Messages, QStringList());
    QCOMPARE(PageCount(pdf), 3);
    // The destination is kept: the next print asks nothing.
    QFile::remove(pdf);
    AnswerPrintDialog(&seen, QString(), QString());
    TFormView::ClassVar().List[2]->Select(false);
    Main->MM_PrintPageClick();
    QVERIFY(!seen);
    QCOMPARE(PageCount(pdf), 1);
    QVERIFY2(DarkPixels(PageImage(pdf, 1, Dir.path()), QRect(185, 280, 36, 36), 230) > 20, "server picture");
    QCOMPARE(NewBugs(), QStringList());
}

void tst_Printing::printAllToPdfFile() {
    const QString pdf = Dir.filePath(QStringLiteral("networks.pdf"));
    QFile::remove(pdf);
    AnswerPrintSetup(QStringLiteral("Print to File (PDF)"), pdf);
    Main->MM_PrintSetupClick();
    Main->MM_PrintAllClick();
    QCOMPARE(NewBugs(), QStringList());
    QVERIFY(!QGuiApplication::overrideCursor());
    // One page per network, each on its own paper: A4 portrait, A4 landscape, A4 portrait.
    QCOMPARE(PageCount(pdf), 3);
    const QString sizes = Run(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                                          QStringLiteral("3"), pdf});
    QVERIFY2(sizes.contains(QRegularExpression(QStringLiteral("Page\\s+1 size:\\s+595 x 842 pts"))), qPrintable(sizes));
    QVERIFY2(sizes.contains(QRegularExpression(QStringLiteral("Page\\s+2 size:\\s+842 x 595 pts"))), qPrintable(sizes));
    const QImage page = PageImage(pdf, 1, Dir.path());
    QVERIFY(!page.isNull());
    // Page pixel (x, y) is picture pixel (x / 2, y / 2): the node picture at (200, 150), 32 x 32,
    // the segment bar at (80, 400), the title at (60, 50); the lower right of the page is empty.
    QVERIFY2(DarkPixels(page, QRect(100, 75, 16, 16)) > 20, "node picture");
    QVERIFY2(DarkPixels(page, QRect(40, 185, 300, 20), 230) > 500, "segment bar");
    QVERIFY2(DarkPixels(page, QRect(30, 25, 60, 20)) > 10, "title");
    QCOMPARE(DarkPixels(page, QRect(250, 300, 100, 200)), 0);
    // The third page carries its own server and nothing of the first network.
    const QImage rack = PageImage(pdf, 3, Dir.path());
    QVERIFY2(DarkPixels(rack, QRect(185, 280, 36, 36), 230) > 20, "server picture");
    QCOMPARE(DarkPixels(rack, QRect(100, 75, 16, 16)), 0);
    // Print Page prints the selected network alone.
    QFile::remove(pdf);
    TFormView::ClassVar().List[2]->Select(false);
    Main->MM_PrintPageClick();
    QCOMPARE(PageCount(pdf), 1);
    QVERIFY2(DarkPixels(PageImage(pdf, 1, Dir.path()), QRect(185, 280, 36, 36), 230) > 20, "server picture");
}

void tst_Printing::failedJobReportsOnce() {
    // The file chosen at set-up lies in a folder that has gone since.
    const QString pdf = Dir.filePath(QStringLiteral("gone/networks.pdf"));
    QVERIFY(QDir().mkpath(Dir.filePath(QStringLiteral("gone"))));
    AnswerPrintSetup(QStringLiteral("Print to File (PDF)"), pdf);
    Main->MM_PrintSetupClick();
    QCOMPARE(PagePrint::CurrentPrinter()->outputFileName(), pdf);
    QVERIFY(QDir(Dir.filePath(QStringLiteral("gone"))).removeRecursively());
    // The user is told, once per command; the program itself has no fault to list.
    Main->MM_PrintAllClick();
    QCOMPARE(Messages.size(), 1);
    QVERIFY2(Messages[0].contains(pdf), qPrintable(Messages[0]));
    QVERIFY(!QGuiApplication::overrideCursor());
    Main->MM_PrintPageClick();
    QCOMPARE(Messages.size(), 2);
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!QFile::exists(pdf));
    QCOMPARE(NewBugs(), QStringList());
    // The failure spoils nothing: a new set-up takes another file, and printing to it works.
    const QString good = Dir.filePath(QStringLiteral("after-failure.pdf"));
    AnswerPrintSetup(QStringLiteral("Print to File (PDF)"), good);
    Main->MM_PrintSetupClick();
    QCOMPARE(PagePrint::CurrentPrinter()->outputFileName(), good);
    Main->MM_PrintAllClick();
    QCOMPARE(Messages.size(), 2);
    QCOMPARE(PageCount(good), 3);
    QCOMPARE(NewBugs(), QStringList());
}

void tst_Printing::printToQueue() {
    const QString out = Cups.path() + QStringLiteral("/out");
    const auto jobs = [&] { return QDir(out).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); };
    AddQueue();
    const int before = int(jobs().size());
    AnswerPrintSetup(QLatin1String(Queue), QString());
    Main->MM_PrintSetupClick();
    QCOMPARE(PagePrint::CurrentPrinter()->printerName(), QLatin1String(Queue));
    Main->MM_PrintAllClick();
    QCOMPARE(NewBugs(), QStringList());
    QVERIFY(!QGuiApplication::overrideCursor());
    // One job per network, in the order of the network list, each one page.
    QVERIFY(QTest::qWaitFor([&] { return jobs().size() == before + 3; }, 60000));
    const QStringList files = jobs();
    for (const QString& f : files.mid(before)) QCOMPARE(PageCount(out + QLatin1Char('/') + f), 1);
    const QImage office = PageImage(out + QLatin1Char('/') + files[before], 1, Dir.path());
    QVERIFY2(DarkPixels(office, QRect(90, 65, 36, 36)) > 20, "node picture");
    // A queue's resolution need not be a multiple of the screen's; the page then comes out a
    // little smaller (the whole quotient), so the server is looked for in a wider square.
    const QImage rack = PageImage(out + QLatin1Char('/') + files[before + 2], 1, Dir.path());
    QVERIFY2(DarkPixels(rack, QRect(180, 275, 40, 40), 230) > 20, "server picture");
    QCOMPARE(DarkPixels(rack, QRect(90, 65, 36, 36)), 0);
}

QTEST_MAIN(tst_Printing)
#include "tst_Printing.moc"
