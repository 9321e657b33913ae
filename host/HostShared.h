#pragma once
#include "host/ConnectionPhase.h"
#include "host/CodeTable.h"
#include "host/SourcePenalties.h"
#include "computer/OwnCounter.h"
#include "computer/ReportBudget.h"

#include <QtGlobal>
#include <array>
#include <atomic>

// What the workers of one host share, in memory mapped before they are forked
// (MAP_SHARED | MAP_ANONYMOUS), so that every limit the host states holds for the host as a
// whole: the report's budget and its once-a-minute lines, the cap on connections waiting for
// their introduction, the sources under penalty, and the figures the service manager and the
// metrics tell. Atomic words only, no lock:
// a worker killed while holding one would hold it for ever. Each worker has a slot of its own,
// which a worker started again in its place carries on: its gauges start again from nothing,
// its counters go on growing.
struct HostShared {
    static constexpr int kMaxWorkers = 1024;
    static constexpr int kHostileKinds = 16;
    // The sources the host remembers penalties for.
    static constexpr size_t kPenalisedSources = 65536;
    // The meeting codes the host remembers: waiting, and used within the day.
    static constexpr size_t kMeetingCodes = 262144;
    // Why a friend's code met nobody, in the order the figures count them.
    enum CodeRefusal { CodeOff, CodeUnknown, CodeTaken, kCodeRefusals };
    // The upper bounds of the reply times' buckets, in microseconds; the last bucket is
    // everything beyond. Around the packaged pause of 600 ms too.
    static constexpr std::array<qint64, 13> kReplyBoundsUs{1000,   2000,   5000,   10000,   50000,   100000, 500000,
                                                           600000, 605000, 625000, 1000000, 2500000, 5000000};

    // The bucket of a reply `micros` long: the first whose bound it does not pass. Most replies
    // fall in the first, or in the packaged pause's: a few comparisons, each foreseen, where a
    // search would make four every time.
    static constexpr size_t ReplyBucket(qint64 micros)
    {
        size_t bucket = 0;
        while (bucket < kReplyBoundsUs.size() && micros > kReplyBoundsUs[bucket])
            ++bucket;
        return bucket;
    }

    // Maps a block; null where it cannot be had. Never unmapped: it lives as long as the
    // processes that share it.
    static HostShared* Create();

    // A steady clock that every process of the machine reads alike, in milliseconds.
    static qint64 NowMs();
    static qint64 NowUs();

    struct alignas(64) Worker {
        // Gauges: set back to nothing when a worker starts in this slot.
        std::array<std::atomic<qint64>, kConnectionPhases> phases{};  // connections open, by phase
        // Counters, for the life of the host.
        std::atomic<qint64> moves{0};                // sent by the host
        std::array<std::atomic<qint64>, 3> games{};  // ended: won by the host, by its guest, drawn
        // The host's replies, from reading the guest's move to sending its own, by bucket.
        std::array<std::atomic<qint64>, kReplyBoundsUs.size() + 1> replies{};
        std::atomic<qint64> replyMicros{0};  // their sum
        std::atomic<qint64> refused{0};      // connections refused, their source under penalty
        std::atomic<qint64> acceptPauses{0};
        std::array<std::atomic<qint64>, kHostileKinds> hostile{};  // what strangers did, by kind
        // Meetings: joined, and ended once joined; friends' codes that met nobody, by why;
        // bytes passed from one of a meeting to the other.
        std::atomic<qint64> meetingsJoined{0};
        std::atomic<qint64> meetingsEnded{0};
        std::array<std::atomic<qint64>, kCodeRefusals> codesRefused{};
        std::atomic<qint64> relayedBytes{0};
        // Set as the worker starts.
        std::atomic<qint64> descriptorLimit{0};
    };
    std::array<Worker, kMaxWorkers> workers{};

    ReportBudget report;
    // The hostile events, each kind told at most once a minute by whichever worker comes first.
    struct Hostile {
        std::atomic<qint64> printedAt{0};
        std::atomic<qint64> heldBack{0};
        std::atomic<bool> ever{false};
    };
    std::array<Hostile, kHostileKinds> hostile{};
    std::array<SourcePenalties::Slot, kPenalisedSources> penalties{};
    std::array<CodeTable::Slot, kMeetingCodes> codes{};

    // The connections of all workers waiting for their introduction (or for a balancer's header
    // first).
    qint64 Waiting() const;
    struct Totals {
        qint64 connections = 0, matches = 0, moves = 0, refused = 0;
        qint64 waitingForFriends = 0, meetings = 0;
    };
    Totals Sum() const;
};

static_assert(std::atomic<qint64>::is_always_lock_free && std::atomic<quint64>::is_always_lock_free,
              "shared between processes, the words must need no lock");
