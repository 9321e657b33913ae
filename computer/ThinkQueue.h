#pragma once
#include <QElapsedTimer>
#include <QtGlobal>
#include <functional>

// The computer's pauses before its moves, for every match of a host, in one queue: tens of
// thousands of matches would otherwise be as many timers, each with the event loop's costs, and
// Qt's coarse timers fire up to 5 % late on purpose (30 ms of a 600 ms pause). The queue is in
// the order the pauses end, intrusive: taking from the front and cancelling from the middle cost
// nothing however many it holds, and a pause is placed by walking back from the newest, which
// costs nothing where every pause is as long (the order asked is the order they end) and takes a
// shorter one correctly, ahead of the longer ones. Whoever wakes for the front is told when it
// changes (OnFrontChanged), so that no caller that adds a pause has to remember to.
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
    // `item` ends its pause at `dueMs`.
    void Add(Item* item, qint64 dueMs);
    void Cancel(Item* item);
    // The front, when its pause is over at `nowMs`, taken out of the queue; null otherwise.
    Item* TakeDue(qint64 nowMs);
    // When the front's pause ends; -1 with the queue empty.
    qint64 Next() const { return head_ ? head_->dueMs : -1; }
    bool Empty() const { return head_ == nullptr; }
    // Called when a pause added comes to the front, to be woken for sooner.
    void OnFrontChanged(std::function<void()> changed) { frontChanged_ = std::move(changed); }

private:
    QElapsedTimer clock_;
    Item* head_ = nullptr;
    Item* tail_ = nullptr;
    std::function<void()> frontChanged_;
};
