/*
 * Lets one event of a kind through per interval and counts the others, until a later event or
 * Flush tells their number. Alone, it works from seen_ and the caller's clock. With a shared
 * block, times and counts live there, seen_ keeps only this worker's last text, and a
 * compare-exchange on printedAt picks the one worker that prints.
 */
#include "host/HostileLog.h"

void HostileLog::Print(Seen& seen, const QString& text, qint64 nowMs)
{
    print_(seen.heldBack > 0 ? text + QStringLiteral(" (и еще %1 за минуту)").arg(seen.heldBack) : text);
    seen.ever = true;
    seen.printedAt = nowMs;
    seen.heldBack = 0;
}

void HostileLog::Note(Kind kind, const QString& text, qint64 nowMs)
{
    // Counted before anything is held back, so the figures include events the log never shows.
    if (slot_)
        Bump(slot_->hostile[size_t(kind)]);
    if (shared_) {
        HostShared::Hostile& h = shared_->hostile[size_t(kind)];
        seen_[kind].last = text;
        const qint64 now = HostShared::NowMs();
        qint64 printed = h.printedAt.load();
        // printedAt starts at 0, which a clock still under a minute would take for recent: `ever`
        // lets the first event through. Whoever loses the exchange counts its event as held back.
        if ((!h.ever.load() || now - printed >= kIntervalMs) && h.printedAt.compare_exchange_strong(printed, now)) {
            h.ever = true;
            const qint64 held = h.heldBack.exchange(0);
            print_(held > 0 ? text + QStringLiteral(" (и еще %1 за минуту)").arg(held) : text);
        } else {
            h.heldBack.fetch_add(1);
        }
        return;
    }
    Seen& seen = seen_[kind];
    seen.last = text;
    if (!seen.ever || nowMs - seen.printedAt >= kIntervalMs)
        Print(seen, text, nowMs);
    else
        ++seen.heldBack;
}

void HostileLog::Flush(qint64 nowMs)
{
    if (shared_) {
        const qint64 now = HostShared::NowMs();
        for (size_t kind = 0; kind < seen_.size(); ++kind) {
            HostShared::Hostile& h = shared_->hostile[kind];
            qint64 printed = h.printedAt.load();
            // Told by a worker that saw such an event, in its own words.
            if (seen_[kind].last.isEmpty() || h.heldBack.load() == 0 || now - printed < kIntervalMs
                || !h.printedAt.compare_exchange_strong(printed, now))
                continue;
            // With 4 held back, the line is one of them and speaks of 3 more.
            const qint64 held = h.heldBack.exchange(0) - 1;  // the last one is the line itself
            print_(held > 0 ? seen_[kind].last + QStringLiteral(" (и еще %1 за минуту)").arg(held) : seen_[kind].last);
        }
        return;
    }
    for (Seen& seen : seen_) {
        if (seen.heldBack > 0 && nowMs - seen.printedAt >= kIntervalMs) {
            --seen.heldBack;  // the last one is the line itself
            Print(seen, seen.last, nowMs);
        }
    }
}
