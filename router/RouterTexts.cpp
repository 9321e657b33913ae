#include "router/RouterTexts.h"

namespace routertexts {

QString Asking()
{
    return QStringLiteral("Спрашиваю роутер, пропустит ли он соперника из интернета...");
}

QString Opened(const QString& outside)
{
    return QStringLiteral("Роутер пропускает соперников из интернета. Адрес для друга:\r\n") + outside;
}

QString Ipv6(const QString& address, bool pinholeOpened)
{
    return (pinholeOpened ? QStringLiteral("Роутер пропускает к вам и по IPv6. Адрес IPv6 для друга:\r\n")
                          : QStringLiteral("Роутер не открыл порт по IPv6: соединения по нему дойдут, только если "
                                           "роутер их пропускает сам. Адрес IPv6 для друга:\r\n"))
        + address;
}

QString NotPublic(const QString& outside)
{
    return QStringLiteral("Роутер сам не в интернете")
        + (outside.isEmpty() ? QString() : QStringLiteral(" (его адрес ") + outside + u')')
        + QStringLiteral(": провайдер дает один адрес на многих, или перед роутером стоит еще один. Соединения из "
                         "интернета сюда не дойдут: пусть ждет друг, а вы соединяйтесь с ним, или играйте по IPv6.");
}

QString NoAnswer()
{
    return QStringLiteral("Роутер не ответил. Соперник из интернета дойдет, только если открыть на роутере порт 2100 "
                          "(TCP) для этого компьютера вручную.");
}

QString Refused(const QString& reason)
{
    return QStringLiteral("Роутер отказался открыть порт 2100: ") + reason
        + QStringLiteral(". Его можно открыть на роутере вручную.");
}

QString HeldByAnother(const QString& machine, const QString& ownAddress)
{
    // Taken where the router would not say by whom (a rule or a program of its own, maybe).
    if (machine.isEmpty())
        return QStringLiteral("Порт 2100 роутера уже занят: соперник из интернета сюда не попадет.");
    if (machine == ownAddress)
        return QStringLiteral("Порт 2100 роутера уже отдан другой программе этого компьютера: соперник из интернета "
                              "попадет к ней.");
    return QStringLiteral("Порт 2100 роутера уже отдан другому компьютеру сети (") + machine
        + QStringLiteral("): соперник из интернета попадет к нему. Роутер его у него не отнимет.");
}

QString OtherPort(uint16_t offered)
{
    const QString port = QString::number(offered);
    return QStringLiteral("Роутер дал вместо порта 2100 порт ") + port
        + QStringLiteral(", но «Соединить» у друга всегда набирает 2100: порт ") + port
        + QStringLiteral(" возвращен роутеру. Порт 2100 можно открыть на роутере вручную.");
}

QString OtherNetwork()
{
    return QStringLiteral("Это не та сеть, где разрешено ждать соперника из интернета: роутер не спрошен.");
}

QString PortNotOurs()
{
    return QStringLiteral("Порт 2100 занят другой программой: роутер не спрошен.");
}

QString Withdrawn()
{
    return QStringLiteral("Соперника из интернета больше не ждем.");
}

QString Removed(bool leaveWithdrawn, bool confirmed, const QDateTime& leaseEnds)
{
    const QString why = leaveWithdrawn ? QStringLiteral("Соперника из интернета больше не ждем")
                                       : QStringLiteral("Порт 2100 занят другой программой");
    if (confirmed)
        return why + QStringLiteral(": порт на роутере закрыт.");
    if (!leaseEnds.isValid())
        return why
            + QStringLiteral(". Роутер не подтвердил, что закрыл порт, а срока у правила нет: порт 2100 можно закрыть "
                             "на роутере вручную.");
    // Within a day the hour alone is clear; a longer lease names its day.
    const bool withinDay = leaseEnds < QDateTime::currentDateTime().addDays(1);
    return why + QStringLiteral(". Роутер не подтвердил, что закрыл порт: он закроется сам в ")
        + leaseEnds.toString(withinDay ? QStringLiteral("hh:mm") : QStringLiteral("dd.MM.yyyy hh:mm"))
        + QStringLiteral(", когда кончится срок.");
}

}  // namespace routertexts

QString NatPmpReason(int error)
{
    switch (error) {
    case -51:
        return QStringLiteral("ему не разрешено открывать порты");
    case -52:
        return QStringLiteral("он не подключен к интернету");
    case -53:
        return QStringLiteral("у него кончилось место для новых правил");
    case -14:
        return QStringLiteral("он говорит на другой версии протокола");
    case -15:
        return QStringLiteral("он этого не умеет");
    case -49:
        return QStringLiteral("неизвестная ошибка роутера");
    default:
        return QStringLiteral("ошибка NAT-PMP ") + QString::number(error);
    }
}

QString UpnpReason(int code)
{
    switch (code) {
    case 401:
    case 602:
        return QStringLiteral("он этого не умеет");
    case 402:
    case 600:
        return QStringLiteral("он не понял просьбы");
    case 501:
        return QStringLiteral("он не смог этого сделать");
    case 606:
        return QStringLiteral("это ему не разрешено");
    case 714:
        return QStringLiteral("у него нет такого правила");
    case 715:
    case 716:
        return QStringLiteral("он не принимает такой порт");
    case 718:
        return QStringLiteral("порт уже отдан другому компьютеру");
    case 724:
        return QStringLiteral("внешний и внутренний порты у него должны совпадать");
    case 725:
        return QStringLiteral("он принимает только бессрочные правила");
    case 728:
        return QStringLiteral("у него кончилось место для новых правил");
    case 729:
        return QStringLiteral("порт уже занят другим способом");
    case -3:  // UPNPCOMMAND_HTTP_ERROR
        return QStringLiteral("он не ответил как следует");
    case -4:  // UPNPCOMMAND_INVALID_RESPONSE
        return QStringLiteral("он ответил непонятно");
    default:
        return QStringLiteral("ошибка UPnP ") + QString::number(code);
    }
}
