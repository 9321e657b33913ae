/*
 * Wires three timers to the loop's callbacks and keeps the precise one set for the front of the
 * thinking queue.
 */
#include "host/LoopTimers.h"
#include "computer/ThinkQueue.h"

LoopTimers::LoopTimers(ThinkQueue& thinking, Calls calls, QObject* parent)
    : QObject(parent),
      thinking_(thinking)
{
    sweep_.setInterval(kSweepMs);
    connect(&sweep_, &QTimer::timeout, this, calls.sweep);
    // Fires once, when the event loop comes round again; several wakes asked for before then
    // become one.
    soon_.setSingleShot(true);
    soon_.setInterval(0);
    connect(&soon_, &QTimer::timeout, this, calls.wake);
    // Qt's coarse timers may fire 5 % late on purpose: 30 ms of a 600 ms pause.
    thought_.setSingleShot(true);
    thought_.setTimerType(Qt::PreciseTimer);
    connect(&thought_, &QTimer::timeout, this, calls.thought);
    thinking_.OnFrontChanged([this] { Rearm(); });
}

LoopTimers::~LoopTimers()
{
    // The queue's callback holds `this`, and the queue is not owned here.
    thinking_.OnFrontChanged(nullptr);
}

void LoopTimers::Rearm()
{
    if (thinking_.Empty()) {
        thought_.stop();
        return;
    }
    const qint64 wait = qMax<qint64>(0, thinking_.Next() - thinking_.NowMs());
    // An overdue front gives a wait of 0. A running timer is only ever brought forward: with 200
    // ms left and a front 600 ms away, it stays.
    if (!thought_.isActive() || thought_.remainingTime() > wait)
        thought_.start(int(wait));
}
