#include "core/SocketErrors.h"

QString SocketErrorDescription(QAbstractSocket::SocketError error, const QString& qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("В соединении отказано: по этому адресу никто не ждет игры");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("Адрес не найден: проверьте имя или IP противника");
    case QAbstractSocket::SocketTimeoutError:
        return ConnectTimeoutDescription();
    case QAbstractSocket::NetworkError:
        return QStringLiteral("Сеть недоступна: проверьте подключение и адрес");
    case QAbstractSocket::RemoteHostClosedError:
        return QStringLiteral("Связь с противником прервалась");
    case QAbstractSocket::SocketAccessError:
    case QAbstractSocket::SocketResourceError:
        return QStringLiteral("Система не дала открыть соединение");
    default:
        return qtText.isEmpty() ? QStringLiteral("Ошибка соединения") : qtText;
    }
}

QString ConnectTimeoutDescription()
{
    return QStringLiteral("Нет ответа: время ожидания истекло");
}
