#include "net/MessageFramer.h"

QStringList MessageFramer::Feed(const QString& data)
{
    QStringList messages;
    qsizetype start = 0;
    for (;;) {
        const qsizetype end = data.indexOf(QChar(0), start);
        if (end < 0)
            break;
        if (skipping_) {
            skipping_ = false;
        } else if (tail_.isEmpty()) {
            messages.append(data.mid(start, end - start));
        } else {
            if (tail_.size() + (end - start) <= kMaxPending) {
                tail_.append(QStringView(data).mid(start, end - start));
                messages.append(tail_);
            }
            tail_ = QString();
        }
        start = end + 1;
    }
    if (!skipping_ && start < data.size()) {
        const qsizetype rest = data.size() - start;
        if (tail_.size() + rest > kMaxPending) {
            tail_ = QString();
            skipping_ = true;
        } else {
            tail_.append(QStringView(data).mid(start));
        }
    }
    return messages;
}

void MessageFramer::Reset()
{
    tail_ = QString();
    skipping_ = false;
}

QString FrameMessage(const QString& text)
{
    QString message = text;
    message.replace(QChar(0), u'?');
    message.append(QChar(0));
    return message;
}

std::optional<Message> ReadMessage(const QString& piece)
{
    if (piece.isEmpty())
        return std::nullopt;
    return Message{piece.left(3).toLower(), piece.size() > 3 ? piece.mid(3) : QString()};
}
