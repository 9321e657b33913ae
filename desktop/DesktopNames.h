#pragma once
#include <QString>

// What the window answers to on the session bus while it runs, and the computer's --window
// asks: its name, its object's interface (both the application id, which the build sets once
// for the menu entry, the icons and the metadata too) and its object.
namespace desktop {

inline QString ApplicationId()
{
    return QStringLiteral(VIHTOL_APP_ID);
}
inline QString BusName()
{
    return ApplicationId();
}
inline QString Interface()
{
    return ApplicationId();
}
// "/org/example/Vihtol" for "org.example.Vihtol".
inline QString ObjectPath()
{
    return u'/' + ApplicationId().replace(u'.', u'/');
}

}  // namespace desktop
