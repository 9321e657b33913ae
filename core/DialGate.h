#pragma once
#include <QHash>
#include <QString>
#include <limits>

// Tells a person's dials from a flood: a source that connects more often than a person can is
// turned away at the door, without a word each time. Each source may dial kBurst times at once,
// then once every kRefillMs; what is turned away is counted, and told at most once a minute.
class DialGate {
public:
    static constexpr int kBurst = 5;
    static constexpr qint64 kRefillMs = 500;
    static constexpr qint64 kReportIntervalMs = 60000;

    // Whether a dial from `source` (its address) at `nowMs` (a steady clock) is let in.
    bool Admit(const QString& source, qint64 nowMs);

    // The dials turned away and not yet told of, once a minute has passed since the last
    // telling (then they count as told); 0 otherwise.
    int TakeTurnedAway(qint64 nowMs);
    // Whether some are waiting to be told of.
    bool Untold() const { return untold_ > 0; }
    // When the next telling may come.
    qint64 NextReportAt() const { return toldAt_ == kNever ? 0 : toldAt_ + kReportIntervalMs; }

private:
    static constexpr qint64 kNever = std::numeric_limits<qint64>::min();
    struct Allowance {
        qint64 tokensMs;  // the dials left, as time: kRefillMs a dial, kBurst dials at most
        qint64 at;
    };
    void Forget(qint64 nowMs);

    QHash<QString, Allowance> sources_;
    int untold_ = 0;
    qint64 toldAt_ = kNever;
};
