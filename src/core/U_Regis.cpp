#include "core/U_Regis.h"

#include "core/U_App.h"
#include "core/U_Guard.h"

#include <QFileInfo>
#include <QSettings>
#include <algorithm>
#include <memory>
#include <vector>

QString TRegis::SettingsFile;

namespace {
// The version is the group name, so a new version starts without the settings of the one before.
const QString VersionGroup() { return App ? App->AppVersion : QStringLiteral("1.5"); }

// Opens the key for one operation: organisation "Keltra", application "Nyvora", group = version.
std::unique_ptr<QSettings> OpenKey() {
    std::unique_ptr<QSettings> s = TRegis::SettingsFile.isEmpty()
                                       ? std::make_unique<QSettings>(QStringLiteral("Keltra"), QStringLiteral("Nyvora"))
                                       : std::make_unique<QSettings>(TRegis::SettingsFile, QSettings::IniFormat);
    // The group stays open on return: callers use plain names such as "Hints", and the "Models"
    // array lies inside the version group too.
    s->beginGroup(VersionGroup());
    return s;
}

// The models' own values: an array "Models" of entries with the model's absolute file name in
// "File" and one value per setting.
struct TModelEntries {
    std::vector<std::pair<QString, QVariantMap>> Entries;
    static QString Key(const QString& file) { return file.isEmpty() ? QString() : QFileInfo(file).absoluteFilePath(); }
    // The entries are the numbered groups the file holds, in their order; its "size" is not
    // trusted, as a large one would have this loop for hours over entries that are not there.
    void Read(QSettings& s) {
        s.beginGroup(QStringLiteral("Models"));
        std::vector<int> numbers;
        for (const QString& g : s.childGroups()) {
            bool ok = false;
            const int n = g.toInt(&ok);
            if (ok && n >= 1 && QString::number(n) == g) numbers.push_back(n);
        }
        std::sort(numbers.begin(), numbers.end());
        for (const int n : numbers) {
            s.beginGroup(QString::number(n));
            QVariantMap values;
            for (const QString& k : s.childKeys())
                if (k != QLatin1String("File")) values.insert(k, s.value(k));
            Entries.emplace_back(s.value(QStringLiteral("File")).toString(), values);
            s.endGroup();
        }
        s.endGroup();
    }
    void Write(QSettings& s) const {
        s.remove(QStringLiteral("Models"));
        s.beginWriteArray(QStringLiteral("Models"), int(Entries.size()));
        for (size_t i = 0; i < Entries.size(); ++i) {
            s.setArrayIndex(int(i));
            s.setValue(QStringLiteral("File"), Entries[i].first);
            for (auto it = Entries[i].second.begin(); it != Entries[i].second.end(); ++it) s.setValue(it.key(), it.value());
        }
        s.endArray();
    }
};

void CheckWritten(QSettings& s) {
    // QSettings may delay its writing; sync() forces it now, so that status() tells whether this
    // save worked.
    s.sync();
    if (s.status() != QSettings::NoError) Raise(QStringLiteral("cannot write the settings file ") + s.fileName());
}
} // namespace

bool TRegis::GetBool(const QString& name) {
    bool result = false;
    Guard("TRegis", "GetBool", [&] {
        auto s = OpenKey();
        const QVariant v = s->value(name);
        // A missing flag is reported as an error and read as false, whereas GetString quietly
        // returns an empty text for a missing value.
        if (!v.isValid()) Raise(QStringLiteral("Invalid data type for '") + name + QLatin1Char('\''));
        bool ok = false;
        // Going through text handles a stored number and the text an INI file gives back alike:
        // "1" is true, "0" is false, and "yes" is reported.
        const int i = v.toString().toInt(&ok);
        if (!ok) Raise(QStringLiteral("Invalid data type for '") + name + QLatin1Char('\''));
        result = i != 0;
    });
    return result;
}

QString TRegis::GetString(const QString& name) {
    QString result;
    Guard("TRegis", "GetString", [&] {
        auto s = OpenKey();
        const QVariant v = s->value(name);
        if (!v.isValid()) return;
        if (!v.canConvert<QString>()) Raise(QStringLiteral("Invalid data type for '") + name + QLatin1Char('\''));
        result = v.toString();
    });
    return result;
}

void TRegis::RegistryPutBool(const QString& name, bool value) {
    Guard("TRegis", "RegistryPutBool", [&] {
        auto s = OpenKey();
        s->setValue(name, value ? 1 : 0);
        CheckWritten(*s);
    });
}

void TRegis::RegistryPutSTring(const QString& name, const QString& value) {
    Guard("TRegis", "RegistryPutSTring", [&] {
        auto s = OpenKey();
        s->setValue(name, value);
        CheckWritten(*s);
    });
}

void TRegis::Init() {
    Guard("TRegis", "Init", [&] {
        auto s = OpenKey();
        // childGroups() lists the groups below the current one, so the version group must be left
        // before looking for it.
        s->endGroup();
        // Defaults are written only when this version has no group yet; the user's later choices
        // are not overwritten at the next start.
        if (s->childGroups().contains(VersionGroup())) return;
        s->beginGroup(VersionGroup());
        s->setValue(QStringLiteral("Hints"), 1);
        s->setValue(QStringLiteral("AutoLoadEnabled"), 1);
        s->setValue(QStringLiteral("AutoLoadFile"), QString((App ? App->ModelsDir : QString()) + QStringLiteral("Sample1.mdl")));
        CheckWritten(*s);
    });
}

bool TRegis::GetModelBool(const QString& modelFile, const QString& name, bool fallback) {
    bool result = fallback;
    Guard("TRegis", "GetModelBool", [&] {
        const QString key = TModelEntries::Key(modelFile);
        if (key.isEmpty()) return;
        auto s = OpenKey();
        TModelEntries m;
        m.Read(*s);
        for (const auto& [file, values] : m.Entries) {
            if (file != key || !values.contains(name)) continue;
            bool ok = false;
            const int i = values.value(name).toString().toInt(&ok);
            if (!ok) Raise(QStringLiteral("Invalid data type for '") + name + QLatin1Char('\''));
            result = i != 0;
        }
    });
    return result;
}

void TRegis::PutModelBool(const QString& modelFile, const QString& name, bool value) {
    Guard("TRegis", "PutModelBool", [&] {
        const QString key = TModelEntries::Key(modelFile);
        if (key.isEmpty()) return;
        auto s = OpenKey();
        TModelEntries m;
        m.Read(*s);
        auto it = std::find_if(m.Entries.begin(), m.Entries.end(), [&](const auto& e) { return e.first == key; });
        // insert may move the vector's storage; the iterator it returns points to the new entry in
        // its new place.
        if (it == m.Entries.end()) it = m.Entries.insert(m.Entries.end(), {key, QVariantMap()});
        it->second.insert(name, value ? 1 : 0);
        m.Write(*s);
        CheckWritten(*s);
    });
}

namespace {
std::vector<std::pair<QString, QVariantMap>> ReadEntries(QSettings& s, const QString& array) {
    std::vector<std::pair<QString, QVariantMap>> entries;
    const int n = s.beginReadArray(array);
    for (int i = 0; i < n; ++i) {
        s.setArrayIndex(i);
        QVariantMap values;
        for (const QString& k : s.childKeys())
            if (k != QLatin1String("Key")) values.insert(k, s.value(k));
        entries.emplace_back(s.value(QStringLiteral("Key")).toString(), values);
    }
    s.endArray();
    return entries;
}
} // namespace

QVariantMap TRegis::GetEntry(const QString& array, const QString& key) {
    QVariantMap result;
    Guard("TRegis", "GetEntry", [&] {
        auto s = OpenKey();
        for (const auto& [k, values] : ReadEntries(*s, array))
            if (k == key) result = values;
    });
    return result;
}

void TRegis::PutEntry(const QString& array, const QString& key, const QVariantMap& values) {
    Guard("TRegis", "PutEntry", [&] {
        auto s = OpenKey();
        auto entries = ReadEntries(*s, array);
        std::erase_if(entries, [&](const auto& e) { return e.first == key; });
        if (!values.isEmpty()) entries.emplace_back(key, values);
        s->remove(array);
        s->beginWriteArray(array, int(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            s->setArrayIndex(int(i));
            s->setValue(QStringLiteral("Key"), entries[i].first);
            for (auto it = entries[i].second.begin(); it != entries[i].second.end(); ++it)
                s->setValue(it.key(), it.value());
        }
        s->endArray();
        CheckWritten(*s);
    });
}
