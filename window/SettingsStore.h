#pragma once
#include <QString>

// The per-user settings store, addressed by application, section and key.
class SettingsStore {
public:
    // The application is the running executable's file name without its extension.
    SettingsStore();
    explicit SettingsStore(const QString& application);

    // The stored text, also when it is empty; the default only for a missing key
    // (or a store that cannot be read).
    QString Read(const QString& section, const QString& key, const QString& defaultValue) const;
    void Write(const QString& section, const QString& key, const QString& value);

    QString FilePath() const;

private:
    QString application_;
};
