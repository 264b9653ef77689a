#include "core/U_App.h"

#include "core/U_AppEvents.h"
#include "core/U_Guard.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>

TApp* App = nullptr;
TGarbageList* GarbageList = nullptr;

namespace {
QString FolderIfExists(const QString& path) { return QFileInfo(path).isDir() ? path : QString(); }

bool Writable(const QString& folder) { return folder.isEmpty() || QFileInfo(folder).isWritable(); }

// An installation folder the user may not write to (an installed package) keeps only the
// program's own files: the log, saved models and reports go to the user's data folder, which
// gets a copy of the sample model when it is made. Empty when that folder cannot be made.
QString UserDataFolder(const QString& homeDir) {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty()) return QString();
    const QString folder = base + QStringLiteral("/nyvora/");
    const bool firstStart = !QFileInfo(folder + QStringLiteral("Models")).isDir();
    if (!QDir().mkpath(folder + QStringLiteral("Models")) || !QDir().mkpath(folder + QStringLiteral("Reports")))
        return QString();
    if (firstStart) {
        const QString sample = folder + QStringLiteral("Models/Sample1.mdl");
        if (QFile::copy(homeDir + QStringLiteral("Models/Sample1.mdl"), sample))
            QFile::setPermissions(sample, QFile::permissions(sample) | QFile::WriteOwner);
    }
    return folder;
}

QString SharedDataFolder(const QString& homeDir) {
    static const QLatin1String libFolder("/lib/nyvora/");
    if (!homeDir.endsWith(libFolder) || QFileInfo(homeDir + QStringLiteral("Bitmaps")).isDir()) return QString();
    const QString shared = homeDir.left(homeDir.size() - libFolder.size()) + QStringLiteral("/share/nyvora/");
    return QFileInfo(shared + QStringLiteral("Bitmaps")).isDir() ? shared : QString();
}
} // namespace

TApp::TApp(const QString& exeDir) {
    Guard("TApp", "Create", [&] {
        FullName = AppName + QLatin1Char(' ') + AppVersion;
        Title = FullName;
        Versions = {QStringLiteral("1.0 beta"), QStringLiteral("1.1"), QStringLiteral("1.2"), QStringLiteral("1.3"),
                    QStringLiteral("1.4"), QStringLiteral("1.5")};
        ExeDir = exeDir.isEmpty() ? QCoreApplication::applicationDirPath() : exeDir;
        if (!ExeDir.endsWith(QLatin1Char('/'))) ExeDir += QLatin1Char('/');
        // The executable lives in a three-letter folder (bin/) of the installation folder.
        HomeDir = ExeDir.left(qMax<qsizetype>(0, ExeDir.size() - 4));
        // A system package keeps the program in PREFIX/lib/nyvora/bin and its read-only data
        // (node icons, sample model, services file) in PREFIX/share/nyvora; that folder then
        // takes the installation folder's place, and what the program writes goes to the user's.
        const QString shared = SharedDataFolder(HomeDir);
        if (!shared.isEmpty()) HomeDir = shared;
        ModelsDir = FolderIfExists(HomeDir + QStringLiteral("Models/"));
        ReportsDir = FolderIfExists(HomeDir + QStringLiteral("Reports/"));
        if (!ModelsDir.isEmpty()) ModelsDir = HomeDir + QStringLiteral("Models/");
        if (!ReportsDir.isEmpty()) ReportsDir = HomeDir + QStringLiteral("Reports/");
        if (!shared.isEmpty() || !Writable(ModelsDir) || !Writable(ReportsDir)) {
            const QString data = UserDataFolder(HomeDir);
            if (!data.isEmpty()) {
                ModelsDir = data + QStringLiteral("Models/");
                ReportsDir = data + QStringLiteral("Reports/");
            }
        }
        BitmapsDir = HomeDir + QStringLiteral("Bitmaps/");
        RegistryPath = QStringLiteral("\\Software\\Keltra\\") + AppName + QLatin1Char('\\') + AppVersion;
        StartTime = Clock::Now();
        State = Starting;
    });
}

void TApp::Start() {
    Guard("TApp", "Start", [&] {
        State = Running;
        Q_EMIT AppEvents()->Started();
    });
}

void TApp::Stop() {
    Guard("TApp", "Stop", [&] {
        State = Stopped;
        Q_EMIT AppEvents()->Stopped();
    });
}

void TGarbageList::Add(void* object, std::function<void()> release) {
    if (!Contains(object)) Entries.push_back({object, std::move(release)});
}

void TGarbageList::Remove(void* object) {
    const auto same = [object](const Entry& e) { return e.Object == object; };
    std::erase_if(Entries, same);
    if (Walking) std::erase_if(*Walking, same);
}

bool TGarbageList::Contains(void* object) const {
    const auto same = [object](const Entry& e) { return e.Object == object; };
    return std::any_of(Entries.begin(), Entries.end(), same) ||
           (Walking && std::any_of(Walking->begin(), Walking->end(), same));
}

void TGarbageList::Release() {
    // Only what was on the list when the tick began is released now; what a release puts on
    // the list waits for the next tick.
    std::vector<Entry> batch;
    batch.swap(Entries);
    Walking = &batch;
    Guard("TGarbageList", "Release", [&] {
        while (!batch.empty()) {
            Entry e = std::move(batch.back());
            batch.pop_back();
            if (e.ReleaseFn) e.ReleaseFn();
        }
    });
    Walking = nullptr;
    Entries.insert(Entries.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
}
