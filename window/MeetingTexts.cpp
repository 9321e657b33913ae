/*
 * Builds the Russian wording for each stage of a meeting by code as plain strings, keeping no
 * state and leaving display to the caller.
 */
#include "window/MeetingTexts.h"

namespace meetingtexts {

namespace {
// Shared ending of the two entries for an ended wait; the sentence before it brings the separating
// space.
const QString kAgain = QStringLiteral("Чтобы ждать снова, нажмите «Соединить»...");
}

QString WaitingStatus()
{
    return QStringLiteral("Соединен. Ждем друга...");
}

QString SeekingStatus()
{
    return QStringLiteral("Соединен. Ищу друга по коду...");
}

QString CodeToGive(const QString& code, const QString& server)
{
    // ReadDialTarget splits this last line at its last '@': "K7" and "example" give "K7@example",
    // read back as Meet, while an empty code would read as Wait.
    return QStringLiteral("Ждем друга. Пусть наберет в поле «IP:» и нажмет «Соединить»:\r\n") + code + u'@' + server;
}

QString NoMeetings(const QString& server)
{
    return QStringLiteral("Сервер ") + server + QStringLiteral(" не проводит встреч по коду...");
}

QString UnknownCode()
{
    return QStringLiteral("Такого кода нет: он набран с ошибкой, или друг уже не ждет...");
}

QString TakenCode()
{
    return QStringLiteral("По этому коду уже соединились: код годится на одну встречу...");
}

QString WaitingClosed()
{
    return QStringLiteral("Сервер закончил ожидание. ") + kAgain;
}

QString WaitingBroken()
{
    return QStringLiteral("Ожидание прервано. ") + kAgain;
}

}  // namespace meetingtexts
