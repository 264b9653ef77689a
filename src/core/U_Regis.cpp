#include "core/U_Regis.h"

#include "core/U_App.h"
#include "core/U_Guard.h"

#include <QSettings>
#include <memory>

QString TRegis::SettingsFile;

namespace {
const QString VersionGroup() { return App ? App->AppVersion : QStringLiteral("1.5"); }

// Opens the key for one operation: organisation "Keltra", application "Nyvora", group = version.
std::unique_ptr<QSettings> OpenKey() {
    std::unique_ptr<QSettings> s = TRegis::SettingsFile.isEmpty()
                                       ? std::make_unique<QSettings>(QStringLiteral("Keltra"), QStringLiteral("Nyvora"))
                                       : std::make_unique<QSettings>(TRegis::SettingsFile, QSettings::IniFormat);
    s->beginGroup(VersionGroup());
    return s;
}

void CheckWritten(QSettings& s) {
    s.sync();
    if (s.status() != QSettings::NoError) Raise(QStringLiteral("cannot write the settings file ") + s.fileName());
}
} // namespace

bool TRegis::GetBool(const QString& name) {
    bool result = false;
    Guard("TRegis", "GetBool", [&] {
        auto s = OpenKey();
        const QVariant v = s->value(name);
        if (!v.isValid()) Raise(QStringLiteral("Invalid data type for '") + name + QLatin1Char('\''));
        bool ok = false;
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
        s->endGroup();
        if (s->childGroups().contains(VersionGroup())) return;
        s->beginGroup(VersionGroup());
        s->setValue(QStringLiteral("Hints"), 1);
        s->setValue(QStringLiteral("AutoLoadEnabled"), 1);
        s->setValue(QStringLiteral("AutoLoadFile"), QString((App ? App->ModelsDir : QString()) + QStringLiteral("Sample1.mdl")));
        CheckWritten(*s);
    });
}
