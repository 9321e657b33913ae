#pragma once
#include <QObject>
#include <QTimer>
#include <functional>

class ThinkQueue;

// The host loop's deadlines, in one place: the sweep of its timeouts, a wake as soon as the
// event loop is free (where a wake left work for the next), and the computer's pauses before
// its moves, whose queue (computer/ThinkQueue.h) says when its front changes, so that the one
// precise timer for the front is armed whoever adds a pause.
class LoopTimers : public QObject {
public:
    // The sweep's period: the timeouts it keeps are of seconds and minutes.
    static constexpr int kSweepMs = 250;

    struct Calls {
        std::function<void()> sweep, wake, thought;
    };
    LoopTimers(ThinkQueue& thinking, Calls calls, QObject* parent = nullptr);
    ~LoopTimers() override;

    void StartSweeping() { sweep_.start(); }
    void WakeSoon() { soon_.start(); }
    // For the pauses' front, after those due have been taken.
    void Rearm();

private:
    ThinkQueue& thinking_;
    QTimer sweep_;
    QTimer soon_;
    QTimer thought_;
};
