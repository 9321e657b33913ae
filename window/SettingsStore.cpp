#include "window/SettingsStore.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

SettingsStore::SettingsStore() : application_(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()) {}

QString SettingsStore::Read(const QString& section, const QString& key, const QString& defaultValue) const
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application_, application_);
    if (s.status() != QSettings::NoError)
        return defaultValue;
    const QVariant v = s.value(section + u'/' + key);
    return v.isValid() ? v.toString() : defaultValue;
}

void SettingsStore::Write(const QString& section, const QString& key, const QString& value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, application_, application_);
    // A file that could not be read is replaced rather than left to block every write.
    if (s.status() == QSettings::FormatError) {
        QFile::remove(s.fileName());
        s.sync();
    }
    s.setValue(section + u'/' + key, value);
    s.sync();
}
