// The bare round-trip anchor's far end: answers every 4 bytes with 4 bytes, at once.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (argc < 2 || !server.listen(QHostAddress::LocalHost, quint16(QByteArray(argv[1]).toInt())))
        return 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        // Turns off Nagle's algorithm, which could hold a small answer back and add to the round
        // trip.
        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] {
            // TCP keeps no message bounds: with 10 bytes waiting, two answers go out and 2 bytes
            // stay for the next readyRead.
            while (s->bytesAvailable() >= 4)
                s->write(s->read(4));
        });
        QObject::connect(s, &QTcpSocket::disconnected, &app, &QCoreApplication::quit);
    });
    return app.exec();
}
