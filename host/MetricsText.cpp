/*
 * Writes the shared block out in the Prometheus text format: for each metric a head, then its
 * samples, labelled by worker where they come from a slot. Figures that are a single word of a
 * slot come from the kFamilies table; those kept in arrays have a loop and a list of label values
 * each. Slots are read with relaxed loads while their workers go on writing, so figures of one
 * answer may be moments apart.
 */
#include "host/MetricsText.h"
#include "host/HostileLog.h"

#include <algorithm>

namespace {

// The pointer to member lets one loop read any plain counter or gauge: a new one needs a row in
// the table and nothing else.
struct Family {
    const char* name;
    const char* type;
    const char* help;
    std::atomic<qint64> HostShared::Worker::*value;
};

constexpr Family kFamilies[] = {
    {"vihtol_moves_total", "counter", "Moves the host has sent.", &HostShared::Worker::moves},
    {"vihtol_refused_total", "counter", "Connections refused because their source is penalised.",
     &HostShared::Worker::refused},
    {"vihtol_accept_pauses_total", "counter", "Times new connections were left in the queue for want of descriptors.",
     &HostShared::Worker::acceptPauses},
    {"vihtol_descriptors_limit", "gauge", "The worker's limit of open files.", &HostShared::Worker::descriptorLimit},
    {"vihtol_meetings_joined_total", "counter", "Friends joined to the one waiting with their code.",
     &HostShared::Worker::meetingsJoined},
    {"vihtol_meetings_ended_total", "counter", "Meetings ended once joined.", &HostShared::Worker::meetingsEnded},
    {"vihtol_relayed_bytes_total", "counter", "Bytes passed from one of a meeting to the other.",
     &HostShared::Worker::relayedBytes},
};

// HostileLog's kinds, in its order, as the label says them.
constexpr const char* kHostileKinds[] = {"silent",  "not_reading", "shed",    "descriptors", "proxy_refused",
                                         "crowded", "punished",    "refused", "guessing"};
// Checks the number of labels, not their order: a kind inserted in the middle of the enum needs
// its label at the same place, or the figures change names.
static_assert(std::size(kHostileKinds) == HostileLog::kKinds);

// Indexes Worker::games, so the order must stay that of the array: won by the host, by its guest,
// drawn.
constexpr const char* kResults[] = {"host", "guest", "draw"};
// HostShared::CodeRefusal's reasons, as the label says them.
constexpr const char* kCodeRefusals[] = {"off", "unknown", "taken"};
static_assert(std::size(kCodeRefusals) == HostShared::kCodeRefusals);

// Belongs once before all samples of a metric, as the format wants them in one group under their
// head.
void Head(QByteArray& out, const char* name, const char* type, const char* help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

// One sample: `labels` after the worker's, already quoted.
void Sample(QByteArray& out, const char* name, int worker, const QByteArray& labels, qint64 value)
{
    // Worker 2 with the label winner="draw" and the value 7 gives:
    // vihtol_games_total{worker="2",winner="draw"} 7
    out += name;
    out += "{worker=\"" + QByteArray::number(worker) + '"';
    if (!labels.isEmpty())
        out += ',' + labels;
    out += "} " + QByteArray::number(value) + '\n';
}

QByteArray Seconds(qint64 micros)
{
    // Twelve significant digits: 605000 becomes 0.605, while a sum of 1234567890123 is rounded to
    // 1234567.89012.
    return QByteArray::number(double(micros) / 1e6, 'g', 12);
}

void Replies(QByteArray& out, const HostShared& shared, int workers)
{
    Head(out, "vihtol_reply_seconds", "histogram",
         "The host's replies, from reading the guest's move to sending its own, pause included.");
    for (int w = 0; w < workers; ++w) {
        const HostShared::Worker& slot = shared.workers[size_t(w)];
        // Each bucket is read once: the cumulative counts never fall, whatever the worker does
        // meanwhile, and the count is the last one.
        qint64 cumulative = 0;
        for (size_t b = 0; b < slot.replies.size(); ++b) {
            // The format's buckets include all the shorter ones: slots holding 5, 0 and 2 are told
            // as 5, 5 and 7.
            cumulative += slot.replies[b].load(std::memory_order_relaxed);
            // There is one bucket more than there are bounds; the last, past the end of the
            // bounds, is +Inf.
            const QByteArray le =
                b < HostShared::kReplyBoundsUs.size() ? Seconds(HostShared::kReplyBoundsUs[b]) : QByteArray("+Inf");
            Sample(out, "vihtol_reply_seconds_bucket", w, "le=\"" + le + '"', cumulative);
        }
        // Written by hand because Sample takes whole numbers only. The sum is read after the
        // buckets, so it may include a reply they do not.
        out += "vihtol_reply_seconds_sum{worker=\"" + QByteArray::number(w) + "\"} "
            + Seconds(slot.replyMicros.load(std::memory_order_relaxed)) + '\n';
        Sample(out, "vihtol_reply_seconds_count", w, {}, cumulative);
    }
}

}  // namespace

QByteArray MetricsText(const HostShared& shared, int workers, qint64 nowMs)
{
    // Keeps every index below within the workers array, and the reservation from going negative.
    workers = std::clamp(workers, 0, HostShared::kMaxWorkers);
    QByteArray out;
    // Only a first estimate, to spare reallocations: 4 workers reserve 7168 bytes, and a longer
    // text still grows.
    out.reserve(1024 + 1536 * workers);
    Head(out, "vihtol_workers", "gauge", "Worker processes of the host.");
    out += "vihtol_workers " + QByteArray::number(workers) + '\n';
    Head(out, "vihtol_sources_penalised", "gauge", "Sources whose new connections are refused now.");
    // The penalties are one table for the host, so this figure has no worker label.
    const size_t penalised = SourcePenalties::Refusing(shared.penalties.data(), shared.penalties.size(), nowMs);
    out += "vihtol_sources_penalised " + QByteArray::number(qulonglong(penalised)) + '\n';
    Head(out, "vihtol_connections", "gauge", "Connections open, by phase.");
    for (int w = 0; w < workers; ++w)
        for (int p = 0; p < kConnectionPhases; ++p)
            Sample(out, "vihtol_connections", w, QByteArray("phase=\"") + PhaseLabel(ConnectionPhase(p)) + '"',
                   shared.workers[size_t(w)].phases[size_t(p)].load(std::memory_order_relaxed));
    Head(out, "vihtol_games_total", "counter", "Games ended, by who won.");
    for (int w = 0; w < workers; ++w)
        for (size_t r = 0; r < std::size(kResults); ++r)
            Sample(out, "vihtol_games_total", w, QByteArray("winner=\"") + kResults[r] + '"',
                   shared.workers[size_t(w)].games[r].load(std::memory_order_relaxed));
    // Metrics outside, workers inside: the other way round would scatter a metric's samples among
    // the heads of others.
    for (const Family& f : kFamilies) {
        Head(out, f.name, f.type, f.help);
        for (int w = 0; w < workers; ++w)
            Sample(out, f.name, w, {}, (shared.workers[size_t(w)].*f.value).load(std::memory_order_relaxed));
    }
    Head(out, "vihtol_codes_refused_total", "counter", "Friends' codes that met nobody, by why.");
    for (int w = 0; w < workers; ++w)
        for (size_t r = 0; r < std::size(kCodeRefusals); ++r)
            Sample(out, "vihtol_codes_refused_total", w, QByteArray("reason=\"") + kCodeRefusals[r] + '"',
                   shared.workers[size_t(w)].codesRefused[r].load(std::memory_order_relaxed));
    Head(out, "vihtol_strangers_total", "counter", "What strangers did that the host acted on, by kind.");
    // Bounded by the labels, not by the slot's array, which has room for more kinds than are
    // named.
    for (int w = 0; w < workers; ++w)
        for (size_t k = 0; k < std::size(kHostileKinds); ++k)
            Sample(out, "vihtol_strangers_total", w, QByteArray("kind=\"") + kHostileKinds[k] + '"',
                   shared.workers[size_t(w)].hostile[k].load(std::memory_order_relaxed));
    Replies(out, shared, workers);
    return out;
}
