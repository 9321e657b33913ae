#include "TestSupport.h"
#include "app/SettingsStore.h"

#include <QFile>

void ClearSettings()
{
    QFile::remove(SettingsStore().FilePath());
}
