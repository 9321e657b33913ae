#include "bot/MetricsText.h"
#include "bot/HostileLog.h"

namespace {

struct Family {
    const char* name;
    const char* type;
    const char* help;
    std::atomic<qint64> HostShared::Worker::*value;
};

constexpr Family kFamilies[] = {
    {"vihtol_connections", "gauge", "Connections open, in every phase.", &HostShared::Worker::connections},
    {"vihtol_connections_waiting", "gauge", "Connections waiting for their introduction.",
     &HostShared::Worker::waiting},
    {"vihtol_matches", "gauge", "Matches being played.", &HostShared::Worker::matches},
    {"vihtol_moves_total", "counter", "Moves the host has sent.", &HostShared::Worker::moves},
    {"vihtol_refused_total", "counter", "Connections refused because their source is penalised.",
     &HostShared::Worker::refused},
    {"vihtol_accept_pauses_total", "counter", "Times new connections were left in the queue for want of descriptors.",
     &HostShared::Worker::acceptPauses},
    {"vihtol_descriptors_limit", "gauge", "The worker's limit of open files.", &HostShared::Worker::descriptorLimit},
};

// HostileLog's kinds, in its order, as the label says them.
constexpr const char* kHostileKinds[] = {"silent",        "not_reading", "shed",     "descriptors",
                                         "proxy_refused", "crowded",     "punished", "refused"};
static_assert(std::size(kHostileKinds) == HostileLog::kKinds);

}  // namespace

QByteArray MetricsText(const HostShared& shared, int workers)
{
    QByteArray out;
    out.reserve(256 + 96 * workers * int(std::size(kFamilies)));
    out += "# HELP vihtol_workers Worker processes of the host.\n# TYPE vihtol_workers gauge\nvihtol_workers ";
    out += QByteArray::number(workers) + '\n';
    for (const Family& f : kFamilies) {
        out += QByteArray("# HELP ") + f.name + ' ' + f.help + "\n# TYPE " + f.name + ' ' + f.type + '\n';
        for (int w = 0; w < workers && w < HostShared::kMaxWorkers; ++w) {
            out += QByteArray(f.name) + "{worker=\"" + QByteArray::number(w) + "\"} ";
            out += QByteArray::number((shared.workers[size_t(w)].*f.value).load(std::memory_order_relaxed)) + '\n';
        }
    }
    out += "# HELP vihtol_strangers_total What strangers did that the host acted on, by kind.\n"
           "# TYPE vihtol_strangers_total counter\n";
    for (int w = 0; w < workers && w < HostShared::kMaxWorkers; ++w) {
        for (size_t k = 0; k < std::size(kHostileKinds); ++k) {
            out +=
                "vihtol_strangers_total{worker=\"" + QByteArray::number(w) + "\",kind=\"" + kHostileKinds[k] + "\"} ";
            out += QByteArray::number(shared.workers[size_t(w)].hostile[k].load(std::memory_order_relaxed)) + '\n';
        }
    }
    return out;
}
