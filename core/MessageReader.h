#pragma once
#include "core/ProtocolHandler.h"

#include <QByteArray>
#include <climits>
#include <utility>

// Cuts the stream of one connection into messages, each ended by one NUL, and hands them to a
// ProtocolHandler. The unterminated tail of an arrival waits for the rest of its message in
// the next one, so TCP may cut the stream anywhere.
class MessageReader {
public:
    // The longest message kept: a chat line is at most 1000 characters, and a nickname, which
    // has no bound of its own, is bounded here (a longer message is dropped whole), so that a
    // peer cannot make the reader hold more.
    static constexpr qsizetype kMaxPending = 64 * 1024;

    // The complete messages of one arrival, kept as the bytes they came in. Each arrival is
    // its own: while a handler waits (a modal box), later arrivals are read and handled with
    // theirs, and this one goes on after.
    class Arrival {
    public:
        // Hands the messages on in order, at most `limit` of them (an empty one counts), and
        // stops early where the handler drops the rest; how many were handed on.
        int Dispatch(ProtocolHandler& handler, int limit = INT_MAX);
        bool Done() const { return at_ >= end_; }
        // The bytes not yet handed on, as they came.
        QByteArray Remaining() const { return bytes_.sliced(at_, end_ - at_); }

    private:
        friend class MessageReader;
        QByteArray bytes_;
        qsizetype at_ = 0;
        qsizetype end_ = 0;  // just past the last terminator
    };

    // The complete messages once `bytes` have come. A tail that grows past kMaxPending is
    // dropped with the rest of its message.
    Arrival Feed(QByteArray bytes);

    // Forgets an unterminated tail: the connection it belonged to has gone.
    void Reset();

    // How much of an unterminated message is held: what a peer can make the reader keep.
    qsizetype TailBytes() const { return tail_.size(); }
    // The unterminated tail, as it came, taken: the stream goes on elsewhere.
    QByteArray TakeTail()
    {
        skipping_ = false;
        return std::exchange(tail_, QByteArray());
    }

private:
    QByteArray tail_;
    bool skipping_ = false;  // dropping an over-long message up to its terminator
};
