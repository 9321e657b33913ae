#include "bot/SourcePenalties.h"

#include <algorithm>

bool SourcePenalties::Offence(const SourceKey& source, qint64 nowMs)
{
    auto found = sources_.find(source);
    if (found == sources_.end()) {
        if (sources_.size() >= options_.maxSources)
            return false;
        found = sources_.try_emplace(source).first;
    }
    Penalty& p = found->second;
    if (nowMs < p.until)
        return false;
    p.lastMs = p.lastMs == 0 ? options_.firstMs : std::min(p.lastMs * 2, options_.maxMs);
    p.until = nowMs + p.lastMs;
    return true;
}

bool SourcePenalties::Refused(const SourceKey& source, qint64 nowMs) const
{
    const auto found = sources_.find(source);
    return found != sources_.end() && nowMs < found->second.until;
}

void SourcePenalties::Forget(qint64 nowMs)
{
    // A whole pass a second at most: the table is bounded, and an entry waits long anyway.
    if (nowMs - forgotAt_ < 1000)
        return;
    forgotAt_ = nowMs;
    std::erase_if(sources_, [&](const auto& entry) { return nowMs >= entry.second.until + options_.maxMs; });
}
