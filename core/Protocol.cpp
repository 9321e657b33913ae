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

QByteArray FrameMove(int cell)
{
    Q_ASSERT(cell >= 1 && cell <= 9);
    const char message[] = {'H', 'O', 'D', char('0' + cell), '\0'};
    return QByteArray(message, sizeof message);
}

}  // namespace protocol
