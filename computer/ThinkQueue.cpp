#include "computer/ThinkQueue.h"

#include <algorithm>

ThinkQueue::~ThinkQueue()
{
    while (head_)
        Cancel(head_);
}

void ThinkQueue::Add(Item* item, qint64 dueMs)
{
    Cancel(item);
    // Never before the last one: the queue stays in the order it ends in.
    item->dueMs = tail_ ? std::max(dueMs, tail_->dueMs) : dueMs;
    item->previous = tail_;
    item->next = nullptr;
    (tail_ ? tail_->next : head_) = item;
    tail_ = item;
    item->queued = true;
}

void ThinkQueue::Cancel(Item* item)
{
    if (!item->queued)
        return;
    (item->previous ? item->previous->next : head_) = item->next;
    (item->next ? item->next->previous : tail_) = item->previous;
    item->previous = item->next = nullptr;
    item->queued = false;
}

ThinkQueue::Item* ThinkQueue::TakeDue(qint64 nowMs)
{
    if (!head_ || head_->dueMs > nowMs)
        return nullptr;
    Item* item = head_;
    Cancel(item);
    return item;
}
