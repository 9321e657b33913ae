/*
 * Gives the system's local date and time, cut to whole seconds: 12:00:59.900 becomes 12:00:59.
 */
#include "app/Clock.h"

QTime SystemClock::TimeOfDay() const
{
    const QTime now = QTime::currentTime();
    return QTime(now.hour(), now.minute(), now.second());
}

QDate SystemClock::Today() const
{
    return QDate::currentDate();
}
