#pragma once
#include "computer/BotMatch.h"
#include "computer/MatchLink.h"
#include "core/MessageReader.h"
#include "host/ConnectionPhase.h"
#include "host/SourceKey.h"
#include "host/SourceTable.h"

#include <QByteArray>
#include <list>
#include <sys/types.h>
#include <optional>

class BotHost;

// One connection of the host and its match, in one allocation: what it reads, writes, drains
// and hands to its match. A move touches the fields at the top and the match's own first
// lines: with thousands of matches they are rarely in the processor's cache, so they are kept
// together and fetched ahead (FetchConnection) where the host knows what it serves next.
struct alignas(64) HostConnection : MatchLink {
    using Phase = ConnectionPhase;

    // A peer that does not read its answers: reading from it stops above this much unsent.
    static constexpr qsizetype kOutputBound = 64 * 1024;
    static constexpr int kReadChunk = 4096;
    // The messages handled each time the connection is served.
    static constexpr int kMessagesPerServe = 8;

    HostConnection(BotHost* owner, int socket, const BotMatch::Context& context, const QString& peer)
        : host(owner),
          fd(socket),
          match(context, this, true, peer)
    {}

    bool Open() const { return phase <= Phase::Playing; }
    bool Waiting() const { return phase <= Phase::Introduction; }
    // A peer that does not read its answers is not read from either, until they have gone.
    bool MayRead() const { return readable && !peerEof && out.size() <= kOutputBound; }
    // Joined to a friend: read while the friend's connection takes what is read.
    bool MayRelay() const { return readable && partner && partner->out.size() <= kOutputBound; }
    // Whether it has more to do now, once served: its source's queue takes it again if so.
    bool MoreToDo() const
    {
        if (phase == Phase::Draining)
            return readable;
        if (phase == Phase::Relaying)
            return MayRelay();
        return Open() && (!unhandled.Done() || MayRead());
    }

    // A chunk of what the peer sent, into `buffer`: recv's count.
    ssize_t ReceiveChunk(QByteArray& buffer);
    // Reads what the peer sent, a chunk, into the match (or the balancer's header).
    void Read(QByteArray& buffer);
    // Reads what the peer sent, a chunk, and passes it on to the friend it is joined to.
    void Relay(QByteArray& buffer);
    // Bytes for the peer as they are: a friend's, or a message of the host's own.
    void Put(QByteArrayView bytes);
    // Hands the match a share of what was read and not yet handled; its answers go out together.
    void Dispatch();
    // Sends what waits, as far as the peer takes it.
    void Write();
    // Reads and drops what a half-closed connection's peer still sends, a share at a time.
    void Drain();
    // The match is over and all of it sent: the host's side is shut, the peer's read to its end.
    void HalfClose();

    void Send(QByteArrayView message) override;
    void Close() override;
    ProtocolHandler::Next AsksToWait() override;
    ProtocolHandler::Next AsksToMeet(const QString& code) override;

    // What every move touches.
    BotHost* host;
    int fd;
    Phase phase = Phase::Introduction;
    // What epoll has said (its events come once each, edge-triggered) and the host not yet
    // done: bytes, or the peer's end, may wait to be read; room has come to write.
    bool readable = false;
    bool writable = false;
    bool hungUp = false;  // the peer's end has come: read until it is seen
    bool peerEof = false;
    bool corked = false;  // while its messages are handled: their answers go out together
    // Its place among its source's connections that have something to do (host/SourceRotation.h).
    bool queued = false;
    HostConnection* readyPrev = nullptr;
    HostConnection* readyNext = nullptr;
    void* lane = nullptr;
    qint64 lastHeard = 0;
    qint64 heardAtUs = 0;  // when epoll told of its last bytes: its answer is timed from there
    MessageReader reader;
    MessageReader::Arrival unhandled;  // read, not yet handled
    QByteArray out;                    // not yet sent
    BotMatch match;
    // What only the connection's start and end do.
    size_t index = 0;  // in the host's connections
    qint64 acceptedAt = 0;
    qint64 stalledSince = -1;  // since when more than kOutputBound is unsent
    qint64 closeDeadline = 0;
    bool heardAny = false;
    QByteArray header;  // a balancer's PROXY header, gathered until complete
    QString address;    // the player's, as the host knows it (a balancer's header may name it)
    // A meeting: the code it waits with; a request read and not yet acted on; the friend's
    // connection, once joined.
    quint64 code = 0;
    bool askedToWait = false;
    std::optional<QString> askedToMeet;
    HostConnection* partner = nullptr;
    // Its source, once admitted (host/Admission.h): where it stands among the source's
    // connections, and among those waiting for their introduction.
    std::list<HostConnection*>::iterator waitingAt;
    bool admitted = false;
    bool waitingCounted = false;
    bool exempt = false;  // never penalised
    SourceKey source, waitingSource;
    SourceTable<HostConnection>::Place sourceAt, waitingSourceAt;
};

// What a move reads and writes of a connection: its first fields and its match's, five lines
// (its board's last cells, whose turn it is and whether it is over lie in the fifth). Not one is
// left to a loop, and no pointer is tested: the compiler drops such fetches.
inline void FetchConnection(const void* connection)
{
    const char* at = static_cast<const char*>(connection);
    __builtin_prefetch(at);
    __builtin_prefetch(at + 64);
    __builtin_prefetch(at + 128);
    __builtin_prefetch(at + 192);
    __builtin_prefetch(at + 256);
}
