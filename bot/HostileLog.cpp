#include "bot/HostileLog.h"

void HostileLog::Print(Seen& seen, const QString& text, qint64 nowMs)
{
    print_(seen.heldBack > 0 ? text + QStringLiteral(" (и еще %1 за минуту)").arg(seen.heldBack) : text);
    seen.ever = true;
    seen.printedAt = nowMs;
    seen.heldBack = 0;
}

void HostileLog::Note(Kind kind, const QString& text, qint64 nowMs)
{
    Seen& seen = seen_[kind];
    seen.last = text;
    if (!seen.ever || nowMs - seen.printedAt >= kIntervalMs)
        Print(seen, text, nowMs);
    else
        ++seen.heldBack;
}

void HostileLog::Flush(qint64 nowMs)
{
    for (Seen& seen : seen_) {
        if (seen.heldBack > 0 && nowMs - seen.printedAt >= kIntervalMs) {
            --seen.heldBack;  // the last one is the line itself
            Print(seen, seen.last, nowMs);
        }
    }
}
