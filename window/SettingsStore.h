#pragma once
#include <QString>

// The per-user settings store, addressed by section and key: an INI file of QSettings' for the
// user, its organisation and application both the running executable's file name without its
// extension.
class SettingsStore {
public:
    SettingsStore();

    // The stored text, also when it is empty; the default only for a missing key
    // (or a store that cannot be read).
    QString Read(const QString& section, const QString& key, const QString& defaultValue) const;
    void Write(const QString& section, const QString& key, const QString& value);

private:
    QString application_;
};
