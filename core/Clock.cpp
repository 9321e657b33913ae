#include "core/Clock.h"

#include <QDateTime>

namespace {
constexpr qint64 kMinuteMs = 60 * 1000;
constexpr qint64 kDayMs = 24 * 60 * kMinuteMs;
}  // namespace

QTime SystemClock::TimeOfDay() const
{
    // Asking for the local time makes the C library look at the time-zone file every time,
    // which a flood of chat lines would do for each line. A zone changes its offset only on a
    // whole minute, so the offset is read once per minute of the system clock.
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    if (utc < offsetMinute_ || utc >= offsetMinute_ + kMinuteMs) {
        offsetMinute_ = utc - utc % kMinuteMs;
        offsetMs_ = qint64(QDateTime::fromMSecsSinceEpoch(utc).offsetFromUtc()) * 1000;
    }
    qint64 ofDay = (utc + offsetMs_) % kDayMs;
    if (ofDay < 0)
        ofDay += kDayMs;
    return QTime::fromMSecsSinceStartOfDay(int(ofDay - ofDay % 1000));
}

QDate SystemClock::Today() const
{
    return QDate::currentDate();
}
