#include "core/DialGate.h"

#include <algorithm>
#include <utility>

namespace {
constexpr qint64 kFullMs = DialGate::kBurst * DialGate::kRefillMs;
constexpr qsizetype kRemembered = 4096;  // sources kept before the full ones are forgotten
}  // namespace

bool DialGate::Admit(const QString& source, qint64 nowMs)
{
    if (sources_.size() >= kRemembered)
        Forget(nowMs);
    auto it = sources_.find(source);
    if (it == sources_.end())
        it = sources_.insert(source, Allowance{kFullMs, nowMs});
    Allowance& a = *it;
    a.tokensMs = std::min(kFullMs, a.tokensMs + std::max<qint64>(0, nowMs - a.at));
    a.at = nowMs;
    if (a.tokensMs >= kRefillMs) {
        a.tokensMs -= kRefillMs;
        return true;
    }
    ++untold_;
    return false;
}

void DialGate::Forget(qint64 nowMs)
{
    // A source whose allowance has filled up again dials as a stranger would: nothing is lost.
    sources_.removeIf(
        [nowMs](const auto& entry) { return entry.value().tokensMs + (nowMs - entry.value().at) >= kFullMs; });
}

int DialGate::TakeTurnedAway(qint64 nowMs)
{
    if (untold_ == 0 || (toldAt_ != kNever && nowMs - toldAt_ < kReportIntervalMs))
        return 0;
    toldAt_ = nowMs;
    return std::exchange(untold_, 0);
}
