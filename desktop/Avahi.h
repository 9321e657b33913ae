#pragma once
#include <QString>

// The system's Avahi daemon as its D-Bus interface names it: the one place those names and
// the types its calls carry are set down.
namespace avahi {

inline const QString kService = QStringLiteral("org.freedesktop.Avahi");
inline const QString kServer = QStringLiteral("org.freedesktop.Avahi.Server");
inline const QString kServer2 = QStringLiteral("org.freedesktop.Avahi.Server2");  // Avahi 0.8's, with the Prepare calls
inline const QString kEntryGroup = QStringLiteral("org.freedesktop.Avahi.EntryGroup");
inline const QString kServiceBrowser = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");

inline constexpr int kAnyInterface = -1;
inline constexpr int kInet = 0;       // AVAHI_PROTO_INET: the address box takes what IPv4 gives
inline constexpr int kCollision = 3;  // AVAHI_ENTRY_GROUP_COLLISION
inline constexpr uint kOurOwn = 16;   // AVAHI_LOOKUP_RESULT_OUR_OWN: this program's own announcement

// The TXT record's type (aay) known to Qt's D-Bus; once is enough, and more is harmless.
void RegisterTypes();

}  // namespace avahi
