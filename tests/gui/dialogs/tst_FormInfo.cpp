// The Statistics window: uptimes of the system, the program and the session, refreshed every
// second while it shows and not while hidden; the model's counts, taken when it is shown; the
// model group's caption with and without a file name.
#include "model/ModelTestEnv.h"

#include "core/U_GenProc.h"
#include "gui/dialogs/U_FormInfo.h"
#include "model/U_Connection.h"
#include "model/U_Node.h"
#include "model/U_Segment.h"
#include "monitor/U_Session.h"
#include "persistence/U_ModelFile.h"

#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <cmath>

namespace {
// The model file the test makes and hands to the window, as the program hands its own.
TModelFile* ModelFile = nullptr;

// A network with a segment, two nodes joined by a connection (two interfaces, each with Ping);
// the clock stepped by hand; the program started 1 day 2 hours 3 minutes 4 seconds ago and the
// session 30 seconds ago.
struct Fixture : ModelTestEnv {
    Fixture() {
        Clock::SetNowSource([this] { return Now; });
        App->StartTime = ToDateTime(Now.addSecs(-(86400 + 2 * 3600 + 3 * 60 + 4)));
        Session = new TSession;
        Session->StartTime = ToDateTime(Now.addSecs(-30));
        ModelFile = new TModelFile;
        View = NewView();
        new TSegment(60, 300, 600, 4, View, QStringLiteral("lan"), false);
        A = new TNode(Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("alpha"), View, false);
        auto* b = new TNode(Picture(), QStringLiteral("Computer.bmp"), 400, 100, 32, 32, QStringLiteral("beta"), View, false);
        auto* c = new TConnection(View);
        new TNodeInt(A, c, 32, 8, View, false, true);
        new TNodeInt(b, c, 0, 8, View, false, true);
        W = new TFormInfo(Owner);
        W->ModelFile = ModelFile;
    }
    ~Fixture() {
        delete W;
        delete ModelFile;
        ModelFile = nullptr;
        delete Session;
        Session = nullptr;
        Clock::SetNowSource({});
    }
    QStringList Counts() const {
        return {W->L_NumberOfNetworks->text(), W->L_NumberOfSegments->text(), W->L_NumberOfNodes->text(),
                W->L_NumberOfInterfaces->text(), W->L_NumberOfServices->text()};
    }
    QDateTime Now = QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0));
    TFormInfo* W = nullptr;
    TFormView* View = nullptr;
    TNode* A = nullptr;
};

// The system's uptime in seconds, from the kernel's own account.
double ProcUptime() {
    QFile f(QStringLiteral("/proc/uptime"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

} // namespace

class tst_FormInfo : public QObject {
    Q_OBJECT
private slots:
    void shownValues();
    void refreshWhileShown();
    void countsTakenWhenShown();
    void modelCaption();
    void picture();
};

void tst_FormInfo::shownValues() {
    Fixture f;
    f.W->setWindowTitle(QStringLiteral("Nyvora | Statistics"));
    f.W->show();
    QVERIFY(f.W->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(f.W->L_Now->text(), DateTimeToStr(ToDateTime(f.Now)));
    QCOMPARE(f.W->L_NyvoraUptime->text(), QStringLiteral("1 day 2 hours 3 minutes 4 seconds"));
    QCOMPARE(f.W->L_NyvoraStarted->text(), DateTimeToStr(App->StartTime));
    QCOMPARE(f.W->L_SessionUptime->text(), QStringLiteral("30 seconds"));
    QCOMPARE(f.W->L_SessionStarted->text(), DateTimeToStr(Session->StartTime));
    QCOMPARE(f.Counts(), (QStringList{"1", "1", "2", "2", "2"}));
    // The system started its uptime before now.
    TDateTime started = 0;
    QVERIFY(TryStrToDateTime(f.W->L_WindowsStarted->text(), started));
    const double uptime = ProcUptime();
    QVERIFY(uptime > 0);
    const double seconds = (ToDateTime(f.Now) - started) * 86400.0;
    QVERIFY2(std::fabs(seconds - uptime) < 3, qPrintable(QString::number(seconds) + " " + QString::number(uptime)));
    QVERIFY(!f.W->L_WindowsUpTime->text().isEmpty());
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormInfo::refreshWhileShown() {
    Fixture f;
    f.W->show();
    QVERIFY(f.W->Refresh->isActive());
    QCOMPARE(f.W->Refresh->interval(), 1000);
    f.Now = f.Now.addSecs(3600);
    QVERIFY(QTest::qWaitFor([&] { return f.W->L_SessionUptime->text() == QLatin1String("1 hour 30 seconds"); }, 5000));
    QCOMPARE(f.W->L_NyvoraUptime->text(), QStringLiteral("1 day 3 hours 3 minutes 4 seconds"));
    QCOMPARE(f.W->L_Now->text(), DateTimeToStr(ToDateTime(f.Now)));
    // Hidden, it stops; shown again, it starts at once with the current values.
    f.W->hide();
    QVERIFY(!f.W->Refresh->isActive());
    f.Now = f.Now.addSecs(60);
    f.W->show();
    QVERIFY(f.W->Refresh->isActive());
    QCOMPARE(f.W->L_SessionUptime->text(), QStringLiteral("1 hour 1 minute 30 seconds"));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormInfo::countsTakenWhenShown() {
    Fixture f;
    f.W->show();
    QCOMPARE(f.Counts(), (QStringList{"1", "1", "2", "2", "2"}));
    // A network and a node added while the window stays open: the counts wait for the next show,
    // while the uptimes go on.
    TFormView* second = ModelTestEnv::NewView(QStringLiteral("Second"));
    new TNode(ModelTestEnv::Picture(), QStringLiteral("Computer.bmp"), 100, 100, 32, 32, QStringLiteral("gamma"), second,
              false);
    f.Now = f.Now.addSecs(1);
    QVERIFY(QTest::qWaitFor([&] { return f.W->L_SessionUptime->text() == QLatin1String("31 seconds"); }, 5000));
    QCOMPARE(f.Counts(), (QStringList{"1", "1", "2", "2", "2"}));
    f.W->hide();
    f.W->show();
    QCOMPARE(f.Counts(), (QStringList{"2", "1", "3", "2", "2"}));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormInfo::modelCaption() {
    Fixture f;
    f.W->show();
    QCOMPARE(f.W->GB_Model->title(), QStringLiteral("Model : "));
    f.W->hide();
    ModelFile->FileName = f.HomeDir() + QStringLiteral("Models/Sample1.mdl");
    f.W->show();
    QCOMPARE(f.W->GB_Model->title(), QStringLiteral("Model : Sample1.mdl"));
    QCOMPARE(f.BugLines(), QStringList());
}

void tst_FormInfo::picture() {
    Fixture f;
    f.W->setWindowTitle(QStringLiteral("Nyvora | Statistics"));
    f.W->show();
    const QImage image = f.W->grab().toImage();
    QVERIFY(f.W->width() >= f.W->minimumSizeHint().width() && f.W->height() >= f.W->minimumSizeHint().height());
    QVERIFY(f.W->width() >= 376 && f.W->height() >= 352);
    QCOMPARE(image.size(), f.W->size() * f.W->devicePixelRatio());
    const QString dir = QString::fromLocal8Bit(qgetenv("NYVORA_GRAB_DIR"));
    if (!dir.isEmpty()) image.save(dir + QStringLiteral("/Statistics.png"));
}

QTEST_MAIN(tst_FormInfo)
#include "tst_FormInfo.moc"
