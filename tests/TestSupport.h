#pragma once
#include "core/Clock.h"
#include "window/MessageBoxes.h"
#include "window/frmMain.h"
#include "window/LogBox.h"
#include "core/BoardLines.h"
#include "core/StreamSocket.h"

#include <QStringList>
#include <QTcpSocket>
#include <QTest>
#include <functional>
#include <memory>

// A clock the test sets.
class FixedClock : public Clock {
public:
    QTime time{18, 5, 0};
    QDate date{2024, 3, 7};
    QTime TimeOfDay() const override { return time; }
    QDate Today() const override { return date; }
};

// Message boxes answered by the test: every text shown is kept, and a question is answered by
// onQuestion, which may run the event loop meanwhile as a user's open box would.
class ScriptedBoxes : public MessageBoxes {
public:
    QStringList warnings;
    QStringList questions;
    std::function<bool(const QString&)> onQuestion = [](const QString&) { return true; };
    std::function<void(const QString&)> onWarning = [](const QString&) {};

    void Warning(QWidget*, const QString& text) override
    {
        warnings.append(text);
        onWarning(text);
    }
    bool Question(QWidget*, const QString& text) override
    {
        questions.append(text);
        return onQuestion(text);
    }
};

// A window on a test port, with the test's clock and (unless others are given) its boxes.
struct TestWindow {
    FixedClock clock;
    ScriptedBoxes boxes;
    std::unique_ptr<frmMain> w;
    // `desktop`: as the program's own window, known on the session bus and notifying it.
    // `stillWaitingMs`: the keep-alive of a waiting connection, when the test sets it.
    explicit TestWindow(int port, MessageBoxes* otherBoxes = nullptr, bool desktop = false, int stillWaitingMs = 0)
    {
        frmMainOptions o;
        o.port = port;
        o.desktop = desktop;
        if (stillWaitingMs > 0)
            o.stillWaitingMs = stillWaitingMs;
        o.clock = &clock;
        o.boxes = otherBoxes ? otherBoxes : &boxes;
        w = std::make_unique<frmMain>(o);
    }
    frmMain* operator->() { return w.get(); }
    QString Log() { return w->txtLog->Text(); }
};

// A raw socket as the peer's end of a window's connection: what it has received so far, kept
// whole, and the exact bytes it sends.
struct RawPeer {
    QTcpSocket socket;
    QByteArray received;
    int port;
    explicit RawPeer(int p) : port(p)
    {
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [this] { received += socket.readAll(); });
    }
    bool ConnectTo(frmMain* w, const QString& address = "127.0.0.1")
    {
        socket.connectToHost(address, quint16(port));
        return socket.waitForConnected(5000)
            && QTest::qWaitFor([w] { return w->Sock->State() == StreamSocket::sckConnected; });
    }
    void Send(const QByteArray& bytes)
    {
        socket.write(bytes);
        socket.flush();
    }
    bool WaitFor(const QByteArray& bytes, int ms = 5000)
    {
        return QTest::qWaitFor([&] { return received.contains(bytes); }, ms);
    }
    bool WaitForClose()
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
    }
};

// The window's board as its captions, and as a picture: nine characters, '.' for an empty cell.
BoardCaptions ReadBoard(frmMain* w);
QString BoardPicture(frmMain* w);
// Puts marks on the window's board as a picture (tests/BoardPicture.h).
void LayBoard(frmMain* w, const char* picture);

// The file of the settings this test binary's windows read and write, and its removal.
QString SettingsFile();
void ClearSettings();
