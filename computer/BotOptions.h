#pragma once
#include "computer/MoveChooser.h"
#include "core/Protocol.h"

#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

struct BotOptions {
    QString dialAddress;  // where to connect as the guest; empty: listen as the host
    int port = protocol::kPort;
    QString nick = QStringLiteral("Компьютер");
    BotLevel level = BotLevel::Medium;
    int thinkMs = 600;
    int games = 0;  // 0: no limit
    bool once = false;
    bool window = false;      // the guest of the window on this machine, found or started
    bool announce = true;     // as host on the game's own port: announced on the local network
    bool openRouter = false;  // as host: the home router is asked to let guests from the internet in
    std::optional<quint32> seed;
    std::optional<QString> greet;
    // The host's guard against strangers: seconds until a connection that has not introduced
    // itself is closed, until a match whose peer has sent nothing is ended, until a peer that
    // does not read its answers is dropped; and how many may wait for their introduction at once.
    int introTimeoutS = 30;
    int idleTimeoutS = 30 * 60;
    int stallTimeoutS = 60;
    int maxWaiting = 256;
    // How many processes accept and play; 0: one a processor.
    int workers = 1;
    // The load balancers whose connections begin with a PROXY protocol header naming the real
    // guest (addresses or subnets); empty: no header is read from anyone.
    QList<QPair<QHostAddress, int>> proxyFrom;
    // What one source is, as the host shares itself out: an IPv4 block of so many bits (an
    // address), an IPv6 block (a /64).
    int sourceBits4 = 32;
    int sourceBits6 = 64;
    // A source cut off for misbehaving is refused for this long at first (0: never), at most
    // the second; these sources never are (the balancers of proxyFrom are not either).
    int penaltyS = 10;
    int penaltyMaxS = 600;
    QList<QPair<QHostAddress, int>> penaltyExempt;
    // As host: windows may wait here for a friend and meet it by a code.
    bool meetings = true;
    // Where an operator's scraper gets the host's figures (GET /metrics); none by default.
    std::optional<QPair<QHostAddress, int>> metrics;
};

struct ParsedBotOptions {
    BotOptions options;
    bool help = false;
    bool version = false;
    QString error;  // why the command line was refused; empty when it was not
};

// The arguments after the program's name. "--name value" and "--name=value" both work; -h and
// -v are --help and --version.
ParsedBotOptions ParseBotOptions(const QStringList& arguments);

// What --help prints.
QString BotUsage();

// The program's version, as --version prints it after the name.
QString BotVersion();
