/*
 * Keeps a linked list of items it does not own, earliest due first; the destructor unlinks those
 * still waiting.
 */
#include "computer/ThinkQueue.h"

ThinkQueue::~ThinkQueue()
{
    while (head_)
        Cancel(head_);
}

void ThinkQueue::Add(Item* item, qint64 dueMs)
{
    // An item already waiting is moved, not linked twice.
    Cancel(item);
    item->dueMs = dueMs;
    // After the last that ends no later: with equal pauses that is the newest, found at once.
    Item* after = tail_;
    // With 100, 300 and 300 waiting, 200 goes in after the 100, and another 300 after both, so
    // equal times leave in the order they came.
    while (after && after->dueMs > dueMs)
        after = after->previous;
    item->previous = after;
    item->next = after ? after->next : head_;
    (item->next ? item->next->previous : tail_) = item;
    (after ? after->next : head_) = item;
    item->queued = true;
    if (!after && frontChanged_)
        frontChanged_();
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
