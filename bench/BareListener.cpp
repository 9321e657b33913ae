// The bare start-up anchor: shows one window and listens on the game's port; closes a
// connection as soon as it sends anything. Given a text, the window shows it in a label: a
// window with no text at all never makes Qt load a font, which every readable window does.
#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(487, 239);
    if (argc > 1)
        new QLabel(QString::fromLocal8Bit(argv[1]), &window);
    QTcpServer server;
    server.listen(QHostAddress::Any, 2100);
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [s] { s->close(); });
    });
    window.show();
    return app.exec();
}
