#include "core/MessageReader.h"

#include <cstring>

MessageReader::Arrival MessageReader::Feed(QByteArray bytes)
{
    Arrival arrival;
    const qsizetype first = bytes.indexOf('\0');
    if (first < 0) {
        // No message ends here: all of it waits, or is dropped with an over-long message.
        if (!skipping_ && !bytes.isEmpty()) {
            if (tail_.size() + bytes.size() > kMaxPending) {
                tail_.clear();
                skipping_ = true;
            } else {
                tail_.append(bytes);
            }
        }
        return arrival;
    }
    const qsizetype last = bytes.lastIndexOf('\0');
    QByteArray rest = last + 1 < bytes.size() ? bytes.sliced(last + 1) : QByteArray();
    if (skipping_) {
        skipping_ = false;  // the over-long message ends at its terminator
        arrival.at_ = first + 1;
    } else if (!tail_.isEmpty() && tail_.size() + first > kMaxPending) {
        arrival.at_ = first + 1;  // its start waited, and the whole is over-long
    }
    if (!tail_.isEmpty() && arrival.at_ == 0) {
        // The one case that copies: the start that waited joins this arrival.
        arrival.bytes_ = tail_;
        arrival.bytes_.append(QByteArrayView(bytes).first(last + 1));
        arrival.end_ = arrival.bytes_.size();
    } else {
        arrival.bytes_ = std::move(bytes);
        arrival.end_ = last + 1;
    }
    tail_.clear();
    if (rest.size() > kMaxPending)
        skipping_ = true;
    else
        tail_ = std::move(rest);
    return arrival;
}

void MessageReader::Reset()
{
    tail_.clear();
    skipping_ = false;
}

int MessageReader::Arrival::Dispatch(ProtocolHandler& handler, int limit)
{
    int handed = 0;
    while (at_ < end_ && handed < limit) {
        const char* start = bytes_.constData() + at_;
        const auto* nul = static_cast<const char*>(std::memchr(start, '\0', size_t(end_ - at_)));
        const qsizetype length = nul - start;
        at_ += length + 1;
        ++handed;
        const ProtocolHandler::Next next = DispatchMessage(QByteArrayView(start, length), handler);
        if (next == ProtocolHandler::Next::Hold)
            break;
        if (next == ProtocolHandler::Next::DropRest) {
            at_ = end_;
            break;
        }
    }
    return handed;
}
