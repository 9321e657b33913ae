#pragma once
#include <QElapsedTimer>
#include <QtGlobal>

// The computer's pauses before its moves, for every match of a host, in one queue: tens of
// thousands of matches would otherwise be as many timers, each with the event loop's costs, and
// Qt's coarse timers fire up to 5 % late on purpose (30 ms of a 600 ms pause). Every pause of a
// host is as long as every other, so the order they were asked in is the order they end in: a
// queue in that order, intrusive, costs nothing to add to, to take from the front, or to cancel
// from the middle, however many it holds. The host's loop wakes for its front (ThinkQueue::Next).
class ThinkQueue {
public:
    // What waits in the queue: one a match, at most once at a time.
    struct Item {
        Item* previous = nullptr;
        Item* next = nullptr;
        qint64 dueMs = 0;
        bool queued = false;
    };

    ThinkQueue() { clock_.start(); }
    ~ThinkQueue();
    // The queue's own steady clock, in milliseconds.
    qint64 NowMs() const { return clock_.elapsed(); }
    // `item` ends its pause at `dueMs`, no earlier than any queued before it.
    void Add(Item* item, qint64 dueMs);
    void Cancel(Item* item);
    // The front, when its pause is over at `nowMs`, taken out of the queue; null otherwise.
    Item* TakeDue(qint64 nowMs);
    // When the front's pause ends; -1 with the queue empty.
    qint64 Next() const { return head_ ? head_->dueMs : -1; }
    bool Empty() const { return head_ == nullptr; }

private:
    QElapsedTimer clock_;
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
};
