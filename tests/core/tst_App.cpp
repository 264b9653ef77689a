/*
 * Tests how the application object works out its folders and run state, how the release list
 * defers its entries, and how settings are stored. Several folder tests build TApp objects of
 * their own on temporary trees, since the result depends on the path given and on what exists and
 * can be written there. Other tests create a TestEnv first and then use the global App,
 * GarbageList and settings file. Two tests may hand their work to a child process, to shed root's
 * rights or to outlive a reader that hangs.
 */
#include "core/U_AppEvents.h"
#include "core/U_Alarms.h"
#include "core/U_App.h"
#include "core/U_Guard.h"
#include "core/U_Regis.h"
#include "support/TestEnv.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

class TestApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folders();
    void rootFolderExecutable();
    void dataFolderForReadOnlyInstallation_data();
    void dataFolderForReadOnlyInstallation();
    void sharedDataOfSystemPackage_data();
    void sharedDataOfSystemPackage();
    void fields();
    void startStop();
    void garbageReleasedAtNextTick();
    void settingsFirstStart();
    void settingsWithoutModelsFolder();
    void settingsMissingHints();
    void settingsRoundTrip();
    void settingsModelsSizeNotTrusted();
};

void TestApp::folders() {
    TestEnv env;
    QCOMPARE(App->ExeDir, env.HomeDir() + QStringLiteral("bin/"));
    QCOMPARE(App->HomeDir, env.HomeDir());
    QCOMPARE(App->ModelsDir, env.HomeDir() + QStringLiteral("Models/"));
    QCOMPARE(App->ReportsDir, env.HomeDir() + QStringLiteral("Reports/"));
    QCOMPARE(App->BitmapsDir, env.HomeDir() + QStringLiteral("Bitmaps/"));
}

void TestApp::rootFolderExecutable() {
    // Directly in a root folder: HomeDir is what is left after cutting four characters.
    TApp app(QStringLiteral("/opt/"));
    // The four characters are the length of "bin/". "/opt/" has five, so a single slash is left as
    // HomeDir; "/" is shorter than the cut and gives an empty HomeDir.
    QCOMPARE(app.ExeDir, QStringLiteral("/opt/"));
    QCOMPARE(app.HomeDir, QStringLiteral("/"));
    // Models and Reports come out empty while the Bitmaps path is still composed, so code that
    // joins names to ModelsDir has to cope with an empty value.
    QCOMPARE(app.ModelsDir, QString());
    QCOMPARE(app.ReportsDir, QString());
    QCOMPARE(app.BitmapsDir, QStringLiteral("/Bitmaps/"));
    TApp tiny(QStringLiteral("/"));
    QCOMPARE(tiny.HomeDir, QString());
}

// One read-only folder is enough to move both: the Models and the Reports row expect the same
// result. An empty name leaves both writable.
void TestApp::dataFolderForReadOnlyInstallation_data() {
    QTest::addColumn<QString>("readOnly");
    QTest::addColumn<bool>("usesDataFolder");
    QTest::newRow("Models read-only") << QStringLiteral("Models") << true;
    QTest::newRow("Reports read-only") << QStringLiteral("Reports") << true;
    QTest::newRow("both writable") << QString() << false;
}

void TestApp::dataFolderForReadOnlyInstallation() {
    QFETCH(QString, readOnly);
    QFETCH(bool, usesDataFolder);
    // As root the test starts its own executable again for the current row under another user,
    // judges that output and returns; everything below this branch then runs in the child.
    if (::geteuid() == 0) {
        // Root may write into any folder: the user of an installed package is played by nobody.
        // A runtime folder of its own, so that the child leaves none behind in /tmp.
        QTemporaryDir runtime;
        const passwd* nobody = ::getpwnam("nobody");
        // QTemporaryDir gives access to its owner alone, so the folder must change hands before
        // the child can use it. A failed lookup gives null, tested before the ids are read.
        QVERIFY(nobody && ::chown(QFile::encodeName(runtime.path()).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        // The last argument has QtTest's function:tag form, so the child runs just the current
        // row. Clearing the groups drops root's supplementary groups, which could still grant
        // write access.
        p.start(QStringLiteral("setpriv"), {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                            QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                                            QStringLiteral("dataFolderForReadOnlyInstallation:") +
                                                QString::fromLatin1(QTest::currentDataTag())});
        QVERIFY(p.waitForFinished(60000));
        const QByteArray out = p.readAll();
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, out.constData());
        // Exit code 0 alone would not show that this row ran. The three passes are initTestCase,
        // the row and cleanupTestCase, which QtTest counts even though the class does not define
        // them.
        const QByteArray passed = "PASS   : TestApp::dataFolderForReadOnlyInstallation(" + QByteArray(QTest::currentDataTag()) + ")";
        QVERIFY2(out.contains(passed) && out.contains("Totals: 3 passed, 0 failed, 0 skipped"), out.constData());
        return;
    }
    QTemporaryDir install, data;
    QDir d(install.path());
    for (const char* sub : {"bin", "Models", "Reports", "Bitmaps"}) QVERIFY(d.mkpath(QLatin1String(sub)));
    const QString home = install.path() + QLatin1Char('/');
    QFile sample(home + QStringLiteral("Models/Sample1.mdl"));
    QVERIFY(sample.open(QIODevice::WriteOnly));
    sample.write("the sample\r\n");
    sample.close();
    // The sample is read-only, so a copy that took over its permissions could not be opened for
    // writing further down.
    QVERIFY(sample.setPermissions(QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const QFile::Permissions readOnlyFolder = QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther;
    if (!readOnly.isEmpty()) QVERIFY(QFile::setPermissions(home + readOnly, readOnlyFolder));
    // Qt's test mode uses a location of its own and ignores XDG_DATA_HOME, so it must be off for
    // the variable to lead the data folder into the temporary directory.
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    // Whatever fails, the folders are writable again so that they can be removed.
    const auto restore = qScopeGuard([&] {
        // Declared after the temporary directories, the guard runs before they are destroyed, also
        // when a failed check returns early. The variable must not leak into the tests that
        // follow.
        qunsetenv("XDG_DATA_HOME");
        if (!readOnly.isEmpty()) QFile::setPermissions(home + readOnly, readOnlyFolder | QFile::WriteOwner);
    });
    const QString user = data.path() + QStringLiteral("/nyvora/");
    {
        TApp app(home + QStringLiteral("bin"));
        QCOMPARE(app.HomeDir, home);
        QCOMPARE(app.BitmapsDir, home + QStringLiteral("Bitmaps/"));
        if (usesDataFolder) {
            QCOMPARE(app.ModelsDir, user + QStringLiteral("Models/"));
            QCOMPARE(app.ReportsDir, user + QStringLiteral("Reports/"));
            QVERIFY(QFileInfo(user + QStringLiteral("Reports")).isDir());
            QFile copy(user + QStringLiteral("Models/Sample1.mdl"));
            QVERIFY(copy.open(QIODevice::ReadWrite)); // the user's own copy may be saved over
            QCOMPARE(copy.readAll(), QByteArray("the sample\r\n"));
            // Shrinking the file also takes the position back to 0, so the new text replaces the
            // sample instead of landing behind a gap.
            copy.resize(0);
            copy.write("changed by the user\r\n");
        } else {
            QCOMPARE(app.ModelsDir, home + QStringLiteral("Models/"));
            QCOMPARE(app.ReportsDir, home + QStringLiteral("Reports/"));
            // With both folders writable the constructor must leave nothing in the user's data
            // directory, not even an empty folder.
            QVERIFY(!QFileInfo::exists(user));
        }
    }
    if (usesDataFolder) {
        // Later starts keep what the user saved.
        TApp again(home + QStringLiteral("bin"));
        // The saved file is already there when the second TApp is built; copying the sample again
        // would bring back the old text.
        QCOMPARE(again.ModelsDir, user + QStringLiteral("Models/"));
        QFile copy(user + QStringLiteral("Models/Sample1.mdl"));
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArray("changed by the user\r\n"));
    }
}

// The rows differ in a Bitmaps folder beside bin: its presence decides whether the program's own
// folder or the shared one becomes HomeDir.
void TestApp::sharedDataOfSystemPackage_data() {
    QTest::addColumn<bool>("ownBitmaps"); // the program folder has node icons of its own
    QTest::newRow("data in share/nyvora") << false;
    QTest::newRow("own installation folder wins") << true;
}

void TestApp::sharedDataOfSystemPackage() {
    QFETCH(bool, ownBitmaps);
    // PREFIX/lib/nyvora/bin/nyvora with its data in PREFIX/share/nyvora, as the package lays it out.
    QTemporaryDir prefix, data;
    QDir d(prefix.path());
    for (const char* sub : {"usr/lib/nyvora/bin", "usr/share/nyvora/Models", "usr/share/nyvora/Bitmaps"})
        QVERIFY(d.mkpath(QLatin1String(sub)));
    if (ownBitmaps) QVERIFY(d.mkpath(QStringLiteral("usr/lib/nyvora/Bitmaps")));
    const QString lib = prefix.path() + QStringLiteral("/usr/lib/nyvora/");
    const QString share = prefix.path() + QStringLiteral("/usr/share/nyvora/");
    QFile sample(share + QStringLiteral("Models/Sample1.mdl"));
    QVERIFY(sample.open(QIODevice::WriteOnly));
    sample.write("the packaged sample\r\n");
    sample.close();
    QStandardPaths::setTestModeEnabled(false);
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    const auto restore = qScopeGuard([] { qunsetenv("XDG_DATA_HOME"); });
    TApp app(lib + QStringLiteral("bin"));
    const QString user = data.path() + QStringLiteral("/nyvora/");
    if (ownBitmaps) {
        QCOMPARE(app.HomeDir, lib);
        QCOMPARE(app.BitmapsDir, lib + QStringLiteral("Bitmaps/"));
        return;
    }
    // ExeDir stays with the executable while HomeDir moves to share, so here one cannot be derived
    // from the other by cutting "bin/".
    QCOMPARE(app.ExeDir, lib + QStringLiteral("bin/"));
    QCOMPARE(app.HomeDir, share);
    QCOMPARE(app.BitmapsDir, share + QStringLiteral("Bitmaps/"));
    // Even where the shared folder could be written (as root), what the program writes goes
    // to the user's data folder, which starts with a copy of the packaged sample.
    QCOMPARE(app.ModelsDir, user + QStringLiteral("Models/"));
    QCOMPARE(app.ReportsDir, user + QStringLiteral("Reports/"));
    QVERIFY(QFileInfo(user + QStringLiteral("Reports")).isDir());
    QFile copy(user + QStringLiteral("Models/Sample1.mdl"));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("the packaged sample\r\n"));
}

void TestApp::fields() {
    TApp app(QStringLiteral("/nonexistent/bin"));
    QCOMPARE(app.FullName, QStringLiteral("Nyvora 1.5"));
    QCOMPARE(app.Title, app.FullName);
    QCOMPARE(app.Versions, (QStringList{"1.0 beta", "1.1", "1.2", "1.3", "1.4", "1.5"}));
    QCOMPARE(app.RegistryPath, QStringLiteral("\\Software\\Keltra\\Nyvora\\1.5"));
    QCOMPARE(app.State, app.Starting);
    QCOMPARE(app.ProbeTimeout, 5000);
    QCOMPARE((QList<int>{app.Starting, app.Stopped, app.Running}), (QList<int>{1, 2, 3}));
    // Times count in days: 1.0 / 86400 is one second, so StartTime must lie within five seconds of
    // now, about 0.000058 days.
    QVERIFY(qAbs(app.StartTime - Clock::Now()) < 1.0 / 86400 * 5);
}

void TestApp::startStop() {
    TestEnv env;
    QStringList calls;
    QObject watcher;
    // The watcher is the context of both connections and is destroyed before calls, so no later
    // event can write to a list that is gone.
    QObject::connect(AppEvents(), &TAppEvents::Started, &watcher, [&] { calls << "start"; });
    QObject::connect(AppEvents(), &TAppEvents::Stopped, &watcher, [&] { calls << "stop"; });
    App->Start();
    QCOMPARE(App->State, App->Running);
    App->Stop();
    QCOMPARE(App->State, App->Stopped);
    App->Start();
    QCOMPARE(calls, (QStringList{"start", "stop", "start"}));
}

void TestApp::garbageReleasedAtNextTick() {
    TestEnv env;
    QStringList released;
    int a = 0, b = 0, c = 0;
    GarbageList->Add(&a, [&] {
        released << "a";
        // What a release puts on the list waits for the next tick.
        GarbageList->Add(&c, [&] { released << "c"; });
    });
    GarbageList->Add(&b, [&] { released << "b"; });
    GarbageList->Add(&b, [&] { released << "b twice"; }); // already listed: ignored
    QCOMPARE(GarbageList->Count(), 2);
    GarbageList->Release();
    // The walk starts at the end: b, then a, whose action adds c meanwhile. c is not run in the
    // same pass, which is why one entry is left.
    QCOMPARE(released, (QStringList{"b", "a"})); // last entry first
    QCOMPARE(GarbageList->Count(), 1);
    GarbageList->Release();
    QCOMPARE(released, (QStringList{"b", "a", "c"}));
    // An object that went away by other means is forgotten.
    GarbageList->Add(&a, [&] { released << "stale"; });
    GarbageList->Remove(&a);
    GarbageList->Release();
    QCOMPARE(released.size(), 3);
    // A failing release is reported; the entries it did not reach wait for the next tick.
    GarbageList->Add(&a, [&] { released << "a2"; });
    // b is last in the list and so released first; its exception ends the pass before a2 is
    // reached. Release turns it into an error line and drops the failing entry too, leaving a
    // count of 1.
    GarbageList->Add(&b, [] { Raise(QStringLiteral("boom")); });
    GarbageList->Release();
    QCOMPARE(env.BugLines(), QStringList{"Nyvora application error in class: TGarbageList. Method:  Release. Error: boom"});
    QCOMPARE(GarbageList->Count(), 1);
    GarbageList->Release();
    QCOMPARE(released.last(), QStringLiteral("a2"));
}

void TestApp::settingsFirstStart() {
    TestEnv env;
    TRegis::Init();
    QVERIFY(TRegis::GetBool(QStringLiteral("Hints")));
    QVERIFY(TRegis::GetBool(QStringLiteral("AutoLoadEnabled")));
    QCOMPARE(TRegis::GetString(QStringLiteral("AutoLoadFile")), env.HomeDir() + QStringLiteral("Models/Sample1.mdl"));
    {
        QSettings raw(TRegis::SettingsFile, QSettings::IniFormat);
        QCOMPARE(raw.value(QStringLiteral("1.5/Hints")).toString(), QStringLiteral("1"));
    }
    // Init on an existing key writes nothing.
    TRegis::RegistryPutBool(QStringLiteral("Hints"), false);
    TRegis::Init();
    QVERIFY(!TRegis::GetBool(QStringLiteral("Hints")));
    QVERIFY(env.BugLines().isEmpty());
}

// The file to load is the bare name here, which is what an empty ModelsDir joined with
// "Sample1.mdl" gives.
void TestApp::settingsWithoutModelsFolder() {
    TestEnv env(false);
    TRegis::Init();
    QCOMPARE(TRegis::GetString(QStringLiteral("AutoLoadFile")), QStringLiteral("Sample1.mdl"));
}

void TestApp::settingsMissingHints() {
    TestEnv env;
    {
        QSettings raw(TRegis::SettingsFile, QSettings::IniFormat);
        // One value is enough for the version's key to exist; the QSettings object writes it out
        // when the block ends, before Init looks.
        raw.setValue(QStringLiteral("1.5/AutoLoadEnabled"), 0);
    }
    TRegis::Init(); // the key exists: nothing is repaired
    // A missing switch reads as false and files one error line. The switch stored as 0 below also
    // reads as false but files none, so the count stays at 1.
    QVERIFY(!TRegis::GetBool(QStringLiteral("Hints")));
    QCOMPARE(env.BugLines().size(), 1);
    QVERIFY(env.BugLines().first().startsWith(QStringLiteral("Nyvora application error in class: TRegis. Method:  GetBool. Error: ")));
    QVERIFY(!TRegis::GetBool(QStringLiteral("AutoLoadEnabled")));
    QCOMPARE(TRegis::GetString(QStringLiteral("AutoLoadFile")), QString()); // missing text: empty, no report
    QCOMPARE(env.BugLines().size(), 1);
}

void TestApp::settingsRoundTrip() {
    TestEnv env;
    TRegis::RegistryPutSTring(QStringLiteral("AutoLoadFile"), QStringLiteral("/srv/models/Åsa net.mdl"));
    QCOMPARE(TRegis::GetString(QStringLiteral("AutoLoadFile")), QStringLiteral("/srv/models/Åsa net.mdl"));
    TRegis::RegistryPutBool(QStringLiteral("AutoLoadEnabled"), true);
    QVERIFY(TRegis::GetBool(QStringLiteral("AutoLoadEnabled")));
    // Another product version does not see these values.
    QSettings raw(TRegis::SettingsFile, QSettings::IniFormat);
    QVERIFY(!raw.contains(QStringLiteral("1.4/AutoLoadFile")));
    QVERIFY(raw.contains(QStringLiteral("1.5/AutoLoadFile")));
}

// The models' array in the settings file says how many entries it has; a hostile or damaged
// count must not make the program walk (and allocate) entries that are not there. The reading
// runs in a child with an alarm, so a reader that trusts the count fails here instead of
// holding the test until its time limit.
void TestApp::settingsModelsSizeNotTrusted() {
    TestEnv env;
    const QString model = env.HomeDir() + QStringLiteral("Models/b.mdl");
    {
        QSettings raw(TRegis::SettingsFile, QSettings::IniFormat);
        // The count claims 2147483647 entries, the largest 32-bit signed value, while just 1 and 2
        // are present.
        raw.setValue(QStringLiteral("1.5/Models/size"), 2147483647);
        raw.setValue(QStringLiteral("1.5/Models/1/File"), QString(env.HomeDir() + QStringLiteral("Models/a.mdl")));
        raw.setValue(QStringLiteral("1.5/Models/1/MetricsEnabled"), 1);
        raw.setValue(QStringLiteral("1.5/Models/2/File"), model);
        raw.setValue(QStringLiteral("1.5/Models/2/MetricsEnabled"), 0);
    }
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::alarm(20);
        // The stored value is 0 and the fallback true, so false proves that entry 2 was found.
        // True ends as exit code 3, a reader still busy after 20 seconds as a signal.
        const bool read = TRegis::GetModelBool(model, QStringLiteral("MetricsEnabled"), true);
        // The exit that follows skips destructors and Qt's cleanup, so the value must be in the
        // file once this call returns; the parent reads it from there.
        TRegis::PutModelBool(env.HomeDir() + QStringLiteral("Models/c.mdl"), QStringLiteral("MetricsEnabled"), true);
        ::_exit(read ? 3 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(!WIFSIGNALED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
    // The entries present are kept and counted as they are, the new one after them.
    QSettings raw(TRegis::SettingsFile, QSettings::IniFormat);
    // Two entries found plus the new one make 3; the claimed count is replaced, not increased.
    QCOMPARE(raw.value(QStringLiteral("1.5/Models/size")).toInt(), 3);
    QCOMPARE(raw.value(QStringLiteral("1.5/Models/2/File")).toString(), model);
    QCOMPARE(raw.value(QStringLiteral("1.5/Models/3/File")).toString(), env.HomeDir() + QStringLiteral("Models/c.mdl"));
    QVERIFY(!TRegis::GetModelBool(model, QStringLiteral("MetricsEnabled"), true));
    QVERIFY(env.BugLines().isEmpty());
}

// The generated main passes the command line to QtTest, which the child run started as root relies
// on to select its row.
QTEST_MAIN(TestApp)
#include "tst_App.moc"
