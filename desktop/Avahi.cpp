#include "desktop/Avahi.h"

#include <QByteArray>
#include <QDBusMetaType>
#include <QList>

namespace avahi {

void RegisterTypes()
{
    qDBusRegisterMetaType<QList<QByteArray>>();
}

}  // namespace avahi
