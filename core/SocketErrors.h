#pragma once
#include <QAbstractSocket>
#include <QString>

// A short Russian sentence a player can act on, without a final stop (the log adds "...",
// the warning box "."). Qt's own text serves only for rare errors.
QString SocketErrorDescription(QAbstractSocket::SocketError error, const QString& qtText);

QString ConnectTimeoutDescription();
