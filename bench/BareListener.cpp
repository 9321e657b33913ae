// The bare start-up anchor: shows one window and listens on the game's port; closes a
// connection as soon as it sends anything. With --window it shows the game window's controls as
// plain Qt widgets (the same kinds, places, texts, fonts and colours, the same first log lines),
// which is what the program's start-up costs before its own work; given any other text, one
// label with it; with nothing, an empty window (one with no text never makes Qt load a font).
#include "window/Twips.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWidget>

namespace {

QFont Sans(double points, bool bold)
{
    QFont f;
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

void Button(QWidget* w, const char* text, QRect at)
{
    (new QPushButton(QString::fromUtf8(text), w))->setGeometry(at);
}

QLabel* Label(QWidget* w, const char* text, QRect at, Qt::Alignment align)
{
    auto* l = new QLabel(QString::fromUtf8(text), w);
    l->setGeometry(at);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAutoFillBackground(true);
    return l;
}

QLabel* Score(QWidget* w, QRect at, QColor background)
{
    QLabel* l = Label(w, "0", at, Qt::AlignHCenter);
    l->setFont(Sans(24, true));
    l->setFrameShape(QFrame::Box);
    QPalette p = l->palette();
    p.setColor(QPalette::Window, background);
    l->setPalette(p);
    return l;
}

void Line(QWidget* w, int x1, int y1, int x2, int y2)
{
    auto* line = new QFrame(w);
    line->setFrameShape(x1 == x2 ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setGeometry(TwipsRect(x1, y1, qMax(x2 - x1, 15), qMax(y2 - y1, 15)));
}

void GameWindowControls(QWidget* w)
{
    w->setFont(Sans(8, false));
    Button(w, "&Clear Log", TwipsRect(3600, 3240, 1095, 255));
    Button(w, "&Send", TwipsRect(6120, 3240, 1095, 255));
    (new QPlainTextEdit(w))->setGeometry(TwipsRect(3600, 2520, 3615, 615));
    auto* log = new QPlainTextEdit(w);
    log->setGeometry(TwipsRect(3600, 120, 3615, 2295));
    log->setReadOnly(true);
    log->setPlainText(QStringLiteral("*** Лог на 24 декабря 2026\n\n 12:00 Ожидание соединения..."));
    Button(w, "&Выход", TwipsRect(1800, 3240, 1575, 255));
    Button(w, "&Соединить", TwipsRect(2400, 2880, 975, 255));
    (new QLineEdit(QStringLiteral("127.0.0.1"), w))->setGeometry(TwipsRect(600, 2880, 1695, 285));
    Button(w, "&Остановить игру", TwipsRect(120, 3240, 1575, 255));
    (new QLineEdit(QStringLiteral("Некто"), w))->setGeometry(TwipsRect(600, 2520, 2775, 285));
    for (int n = 0; n < 9; ++n)
        (new QPushButton(w))->setGeometry(TwipsRect(1200 + 375 * (n % 3), 480 + 375 * (n / 3), 375, 375));
    Line(w, 3480, 0, 3480, 3600);
    Line(w, 120, 2400, 3360, 2400);
    Line(w, 120, 1680, 3360, 1680);
    Line(w, 1750, 0, 1750, 480);
    Label(w, "IP:", TwipsRect(120, 2880, 375, 255), Qt::AlignRight);
    Label(w, "Ник:", TwipsRect(-240, 2520, 735, 255), Qt::AlignRight);
    Label(w, "Начните новую игру...", TwipsRect(120, 2040, 3255, 255), Qt::AlignLeft);
    Label(w, "Ждем-с соединения...", TwipsRect(120, 1800, 3255, 255), Qt::AlignLeft);
    Score(w, TwipsRect(2400, 480, 855, 615), Qt::black);
    Label(w, "Игрок 2", TwipsRect(1800, 120, 1575, 255), Qt::AlignRight)->setFont(Sans(9.75, true));
    Score(w, TwipsRect(120, 480, 855, 615), Qt::black);
    Label(w, "Некто", TwipsRect(120, 120, 1575, 255), Qt::AlignLeft)->setFont(Sans(9.75, true));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(487, 239);
    if (argc > 1 && QByteArray(argv[1]) == "--window")
        GameWindowControls(&window);
    else if (argc > 1)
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
