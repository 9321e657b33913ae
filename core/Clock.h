#pragma once
#include <QDate>
#include <QTime>
#include <limits>

// Where the window and the computer read the time of day and today's date; tests put in a clock
// of their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QTime TimeOfDay() const = 0;  // whole seconds
    virtual QDate Today() const = 0;
};

class SystemClock : public Clock {
public:
    QTime TimeOfDay() const override;
    QDate Today() const override;

private:
    mutable qint64 offsetMinute_ =
        std::numeric_limits<qint64>::min();  // the minute (UTC) whose local offset is offsetMs_
    mutable qint64 offsetMs_ = 0;
};
