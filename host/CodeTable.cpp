/*
 * Keeps codes as packed words in slots that workers share, without a lock. A code picks one bucket
 * of eight slots, and lookups by code scan just that bucket. Claim turns an unused or lapsed slot
 * into a waiting one; Mark and EndAllOf end the waiting, and Find still reports the code until its
 * day is out. The word changes by compare-and-swap, so a writer holding a stale word leaves it
 * alone.
 */
#include "host/CodeTable.h"

namespace {

constexpr int kCodeBits = 50;  // 31 to the tenth is below 2 to the 50th
constexpr quint64 kCodeMask = (1ULL << kCodeBits) - 1;
constexpr int kWorkerShift = kCodeBits;
constexpr int kStateShift = kCodeBits + 10;

// The code fills bits 0 to 49, the worker 50 to 59, the state 60 and 61. States start at 1, so
// even code 0 at worker 0 gives a word other than 0. The code must already fit its 50 bits.
quint64 Word(quint64 code, int worker, CodeTable::State state)
{
    return code | quint64(worker) << kWorkerShift | quint64(state) << kStateShift;
}

quint64 CodeOf(quint64 word)
{
    return word & kCodeMask;
}

int WorkerOf(quint64 word)
{
    return int(word >> kWorkerShift & (CodeTable::kMaxWorkers - 1));
}

CodeTable::State StateOf(quint64 word)
{
    return CodeTable::State(word >> kStateShift & 3);
}

// Whether the slot still says something: a code waiting, or one remembered for the day.
bool Held(quint64 word, qint64 sinceMs, qint64 nowMs)
{
    // Waiting never lapses by time; a Taken or Ended code frees its slot 86,400,000 ms after
    // sinceMs.
    return word != 0 && (StateOf(word) == CodeTable::State::Waiting || nowMs - sinceMs < CodeTable::kRememberedMs);
}

}  // namespace

CodeTable::Slot* CodeTable::Ways(quint64 code) const
{
    // The code is drawn at random already: its low bits spread the buckets alike.
    return slots_ + size_t(code % buckets_) * kWays;
}

bool CodeTable::Claim(quint64 code, int worker, qint64 nowMs)
{
    Slot* ways = Ways(code);
    // All eight ways are checked before one is taken, as the code may lie beyond a free slot.
    for (int i = 0; i < kWays; ++i) {
        const quint64 word = ways[i].word.load();
        if (word != 0 && CodeOf(word) == code && Held(word, ways[i].sinceMs.load(), nowMs))
            return false;
    }
    for (int i = 0; i < kWays; ++i) {
        quint64 word = ways[i].word.load();
        if (Held(word, ways[i].sinceMs.load(), nowMs))
            continue;
        // The time first: whoever sees the new word sees its time too.
        ways[i].sinceMs.store(nowMs);
        if (ways[i].word.compare_exchange_strong(word, Word(code, worker, State::Waiting)))
            return true;
    }
    return false;
}

std::optional<CodeTable::Holder> CodeTable::Find(quint64 code, qint64 nowMs) const
{
    Slot* ways = Ways(code);
    for (int i = 0; i < kWays; ++i) {
        const quint64 word = ways[i].word.load();
        if (word != 0 && CodeOf(word) == code && Held(word, ways[i].sinceMs.load(), nowMs))
            return Holder{StateOf(word), WorkerOf(word)};
    }
    return std::nullopt;
}

void CodeTable::Mark(quint64 code, State state, qint64 nowMs)
{
    Slot* ways = Ways(code);
    for (int i = 0; i < kWays; ++i) {
        quint64 word = ways[i].word.load();
        if (word == 0 || CodeOf(word) != code || StateOf(word) != State::Waiting)
            continue;
        ways[i].sinceMs.store(nowMs);
        ways[i].word.compare_exchange_strong(word, Word(code, WorkerOf(word), state));
        return;
    }
}

void CodeTable::EndAllOf(int worker, qint64 nowMs)
{
    for (size_t i = 0; i < buckets_ * kWays; ++i) {
        // Relaxed will do for the scan: the swap below succeeds only if the word is still the one
        // read.
        quint64 word = slots_[i].word.load(std::memory_order_relaxed);
        if (word == 0 || WorkerOf(word) != worker || StateOf(word) != State::Waiting)
            continue;
        slots_[i].sinceMs.store(nowMs);
        slots_[i].word.compare_exchange_strong(word, Word(CodeOf(word), worker, State::Ended));
    }
}
