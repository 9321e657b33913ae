#include "core/Protocol.h"
#include "core/CodePage.h"

namespace protocol {

QByteArray Frame(QLatin1String command, QStringView payload)
{
    QByteArray message;
    message.reserve(command.size() + payload.size() + 1);
    message.append(command.data(), command.size());
    message.append(codepage::Encode(payload).replace('\0', '?'));
    message.append('\0');
    return message;
}

QByteArray Frame(QStringView message)
{
    QByteArray bytes = codepage::Encode(message).replace('\0', '?');
    bytes.append('\0');
    return bytes;
}

QString AsReceived(QStringView payload)
{
    return codepage::Decode(codepage::Encode(payload).replace('\0', '?'));
}

QByteArrayView FrameMove(int cell)
{
    Q_ASSERT(cell >= 1 && cell <= 9);
    static constexpr char kMoves[] = "HOD1\0HOD2\0HOD3\0HOD4\0HOD5\0HOD6\0HOD7\0HOD8\0HOD9";
    return QByteArrayView(kMoves + 5 * (cell - 1), 5);
}

}  // namespace protocol
