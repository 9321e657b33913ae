#pragma once
#include <QtGlobal>
#include <atomic>

// Adds to a word only this process writes (others may read it, from memory they share): no
// locked instruction is needed, a move pays for several, and readers still see whole values.
inline void Bump(std::atomic<qint64>& word, qint64 by = 1)
{
    word.store(word.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}
