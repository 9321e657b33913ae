// The bare start-up anchor: shows one window and listens on the game's port; closes a
// connection as soon as it sends anything.
#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(487, 239);
    QTcpServer server;
    server.listen(QHostAddress::Any, 2100);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->close(); });
    });
    window.show();
    return app.exec();
}
