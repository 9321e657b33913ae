#pragma once
#include "core/CodePage.h"
#include "core/MessageReader.h"

#include <QStringList>

// A protocol handler that writes down what it is handed, "command payload" a line, with the
// command as the handler's name for it; it can be told to drop the rest of an arrival after
// a given command.
class RecordedMessages : public ProtocolHandler {
public:
    QStringList seen;
    QString dropAfter;  // the command after which the rest of its arrival is dropped

    Next OnMove(QByteArrayView cell) override { return Note("hod", codepage::Decode(cell)); }
    Next OnChat(const QString& line) override { return Note("txt", line); }
    Next OnRefusal(const QString& nick) override { return Note("noc", nick); }
    Next OnEndRequest() override { return Note("cls", QString()); }
    Next OnNickChange(const QString& nick) override { return Note("in3", nick); }
    Next OnAcceptance(const QString& nick) override { return Note("in2", nick); }
    Next OnIntroduction(const QString& nick) override { return Note("inf", nick); }
    Next OnWaitForFriend() override { return Note("wai", QString()); }
    Next OnMeetingCode(const QString& code) override { return Note("cod", code); }
    Next OnMeet(const QString& code) override { return Note("mee", code); }
    Next OnJoined(const QString& address) override { return Note("joi", address); }
    Next OnNoMeeting(const QString& why) override { return Note("nom", why); }
    Next OnStillWaiting() override { return Note("liv", QString()); }

    // Every message of these arrivals of one stream.
    static QStringList Of(const QList<QByteArray>& arrivals)
    {
        MessageReader reader;
        RecordedMessages got;
        for (const QByteArray& a : arrivals)
            reader.Feed(a).Dispatch(got);
        return got.seen;
    }

private:
    Next Note(const char* command, const QString& payload)
    {
        seen << QString::fromLatin1(command) + u' ' + payload;
        return dropAfter == QLatin1String(command) ? Next::DropRest : Next::Continue;
    }
};
