#pragma once
#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// How a connection goes from the worker it landed on to the worker holding its friend's code:
// its descriptor (SCM_RIGHTS) with what was read of it already, over one datagram socket pair a
// worker, made before the workers fork. Each worker reads its own pair's one end, and any
// worker writes to another's other end; the main process keeps both, so that a worker started
// again in a place has its pair again. A datagram is whole or not at all, and a write never
// waits: a worker that does not read makes the hand-off fail, not the sender wait.
struct HandedConnection {
    int fd = -1;
    quint64 code = 0;
    QString address;   // the friend's, as the host saw it
    QString peer;      // as the report names it
    QByteArray bytes;  // read already, after the request to meet
};

class Handoffs {
public:
    // What is read of a connection and handed on with it, at most.
    static constexpr int kMaxBytes = 8192;

    // The pairs for `workers` workers; none where the system gives none.
    static std::optional<Handoffs> Make(int workers);

    int Inbox(int worker) const { return pairs_[size_t(worker)].inbox; }
    int Workers() const { return int(pairs_.size()); }
    // Hands `c` to `worker`; false, and nothing sent, where it cannot go now. The descriptor
    // stays the sender's to close.
    bool Send(int worker, const HandedConnection& c) const;
    // One connection handed to the worker reading `inbox`; none where nothing waits.
    static std::optional<HandedConnection> Receive(int inbox);

private:
    struct Pair {
        int inbox = -1, outbox = -1;
    };
    std::vector<Pair> pairs_;
};
