#pragma once
#include <QString>

// What the window answers to on the session bus while it runs, and the computer's --window
// asks: its name (the application id), its object and the object's interface.
namespace desktop {

inline QString BusName()
{
    return QStringLiteral(VIHTOL_APP_ID);
}
inline QString ObjectPath()
{
    return QStringLiteral("/org/example/Vihtol");
}
inline constexpr char kInterface[] = "org.example.Vihtol";

}  // namespace desktop
