#pragma once
// The user's own settings (hints, the model to load at start), kept per product version under
// the key path of the application object.
#include <QString>
#include <QVariantMap>

class QSettings;

class TRegis {
public:
    static bool GetBool(const QString& name);
    static QString GetString(const QString& name);
    static void RegistryPutBool(const QString& name, bool value);
    static void RegistryPutSTring(const QString& name, const QString& value);
    static void Init();
    // A flag kept for one model file, for settings the model file itself does not carry (older
    // readers of the file stay unaffected). fallback when the model has none stored yet, or has
    // no file name.
    static bool GetModelBool(const QString& modelFile, const QString& name, bool fallback);
    static void PutModelBool(const QString& modelFile, const QString& name, bool value);
    // The values kept for one key (an SMTP server's address, ...) in an array of entries, each
    // entry naming its key in "Key"; empty when none is stored. Put replaces the entry's values,
    // and an empty map removes the entry.
    static QVariantMap GetEntry(const QString& array, const QString& key);
    static void PutEntry(const QString& array, const QString& key, const QVariantMap& values);

    // The settings file; empty uses the user's configuration folder. Tests point it elsewhere.
    static QString SettingsFile;
};
