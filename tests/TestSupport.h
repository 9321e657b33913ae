#pragma once
#include "app/Clock.h"
#include "app/MessageBoxes.h"

#include <QStringList>
#include <functional>

// A clock the test sets.
class FixedClock : public Clock {
public:
    QTime time{18, 5, 0};
    QDate date{2024, 3, 7};
    QTime TimeOfDay() const override { return time; }
    QDate Today() const override { return date; }
};

// Message boxes answered by the test: every text shown is kept, and a question is answered by
// onQuestion, which may run the event loop meanwhile as a user's open box would.
class ScriptedBoxes : public MessageBoxes {
public:
    QStringList warnings;
    QStringList questions;
    std::function<bool(const QString&)> onQuestion = [](const QString&) { return true; };
    std::function<void(const QString&)> onWarning = [](const QString&) {};

    void Warning(QWidget*, const QString& text) override
    {
        warnings.append(text);
        onWarning(text);
    }
    bool Question(QWidget*, const QString& text) override
    {
        questions.append(text);
        return onQuestion(text);
    }
};

// Removes the settings this test binary's windows read and write.
void ClearSettings();
