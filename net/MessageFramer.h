#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// Cuts the stream into messages, each ended by one NUL. The unterminated tail of an arrival
// waits for the rest of its message in the next one, so TCP may cut the stream anywhere.
class MessageFramer {
public:
    // No legitimate message comes near this: a chat line is at most 1000 characters.
    static constexpr qsizetype kMaxPending = 64 * 1024;

    // The complete messages in the data, in order, without their terminators; empty ones too.
    // A tail that grows past kMaxPending is dropped with the rest of its message.
    QStringList Feed(const QString& data);

    // Forgets a pending tail: the connection it belonged to has gone.
    void Reset();

    qsizetype Pending() const { return tail_.size(); }

private:
    QString tail_;
    bool skipping_ = false;  // dropping an over-long message up to its terminator
};

struct Message {
    QString command;  // the first three characters (fewer for a short piece), lower-cased
    QString payload;  // the rest, untouched
};

// A message as it goes on the wire: the text, then its terminator. A NUL inside the text (a
// paste can bring one) would end the message early and let the rest pass for a command of its
// own, so it is sent as '?'.
QString FrameMessage(const QString& text);

// A message read from one piece; none for an empty piece.
std::optional<Message> ReadMessage(const QString& piece);
