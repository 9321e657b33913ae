#pragma once
#include "host/HostShared.h"

#include <QString>
#include <array>
#include <functional>

// What strangers do to a host, logged so that no attack can flood the log: each kind of event
// at most once a minute, with a count of the ones held back meanwhile.
class HostileLog {
public:
    enum Kind { Silent, NotReading, Shed, Descriptors, ProxyRefused, Crowded, Punished, Refused, Guessing, kKinds };
    static constexpr qint64 kIntervalMs = 60000;

    explicit HostileLog(std::function<void(const QString&)> print) : print_(std::move(print)) {}

    static_assert(kKinds <= HostShared::kHostileKinds);

    // The minute is the host's, shared with its other workers: whichever notes an event first
    // tells it. The times given are then not used: the shared clock is read instead.
    void Share(HostShared* shared) { shared_ = shared; }
    // Each event is counted here too, by kind, for the host's figures.
    void Count(HostShared::Worker* slot) { slot_ = slot; }

    // One event of `kind`, described by `text`, at `nowMs` (a steady clock).
    void Note(Kind kind, const QString& text, qint64 nowMs);
    // Tells of what the last minute held back, once that minute is over.
    void Flush(qint64 nowMs);

private:
    struct Seen {
        bool ever = false;
        qint64 printedAt = 0;
        int heldBack = 0;
        QString last;
    };
    void Print(Seen& seen, const QString& text, qint64 nowMs);

    std::function<void(const QString&)> print_;
    std::array<Seen, kKinds> seen_{};
    HostShared* shared_ = nullptr;
    HostShared::Worker* slot_ = nullptr;
};
