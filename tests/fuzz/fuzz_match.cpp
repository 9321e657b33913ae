// The window, offscreen, driven by a script read from the input: the peer's arrivals (any
// bytes, and well-formed messages of every command in any order) between the user's actions,
// the message boxes answered by the script too. After every step the window's invariants hold.
#include "TestSupport.h"
#include "window/frmMain.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/MessageReader.h"
#include "core/Protocol.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "match: %s\n", what);
        std::abort();
    }
}

void CheckInvariants(frmMain& w)
{
    for (int n = 1; n <= 9; ++n) {
        const QString c = w.cmdC[n]->text();
        Check(c.isEmpty() || c == u"X" || c == u"O", "a board caption is neither empty nor a mark");
    }
    static const QRegularExpression kDecimal(QStringLiteral("^(0|[1-9][0-9]*)$"));
    Check(kDecimal.match(w.lblC1->text()).hasMatch(), "the local score is no plain decimal");
    Check(kDecimal.match(w.lblC2->text()).hasMatch(), "the opponent's score is no plain decimal");
    Check(w.GameCount >= 0 && w.Draws >= 0, "a negative count");
    Check(w.GameCount >= w.Draws, "more draws than games");
}

// The state EndMatch leaves.
void CheckEnded(frmMain& w)
{
    for (int n = 1; n <= 9; ++n)
        Check(w.cmdC[n]->text().isEmpty(), "the board is not empty after EndMatch");
    Check(!w.cmdStop->isEnabled(), "cmdStop is enabled after EndMatch");
    Check(w.lblC1->text() == u"0" && w.lblC2->text() == u"0", "the scores are not 0 after EndMatch");
    Check(w.GameCount == 0 && w.Draws == 0 && !w.CanMove, "the counters are not reset after EndMatch");
}

// Every command of the protocol in any letter case, or one that is none.
QByteArray Command(FuzzedDataProvider& in)
{
    static constexpr std::array kCommands{"HOD", "txt", "inf", "in2", "noc", "cls", "in3",
                                          "wai", "cod", "mee", "joi", "nom", "liv"};
    const size_t pick = in.ConsumeIntegralInRange<size_t>(0, kCommands.size() + 2);
    if (pick >= kCommands.size())
        return QByteArray(std::array{"xyz", "hO", ""}[pick - kCommands.size()]);
    QByteArray command(kCommands[pick]);
    const int cases = in.ConsumeIntegralInRange<int>(0, 7);
    for (int i = 0; i < 3; ++i)
        command[i] = (cases >> i) & 1 ? char(std::toupper(uchar(command[i]))) : char(std::tolower(uchar(command[i])));
    return command;
}

QByteArray WellFormedMessage(FuzzedDataProvider& in)
{
    QByteArray m = Command(in);
    if (in.ConsumeBool())
        m += QByteArray::number(in.ConsumeIntegralInRange<int>(-2, 12));
    else
        m += QByteArray::fromStdString(in.ConsumeRandomLengthString(24)).replace('\0', ' ');
    return m;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QTemporaryDir config;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", config.path().toLocal8Bit());
    // Never destroyed: at exit it would go after the globals of Qt it still needs.
    static QApplication* app = new QApplication(*argc, *argv);
    Q_UNUSED(app);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    FixedClock clock;
    ScriptedBoxes boxes;
    boxes.onQuestion = [&in](const QString&) { return in.ConsumeBool(); };
    frmMainOptions options;
    options.port = 0;  // a listener of its own on any free port; nothing connects to it
    options.clock = &clock;
    options.boxes = &boxes;
    {
        frmMain w(options);
        // The peer's bytes as one arrival of the window's connection, without a network: cut into
        // messages by a reader of the connection's own and handed to the window's handlers, as its
        // arrival handler hands them.
        MessageReader connection;
        const auto Deliver = [&](const QByteArray& bytes) { connection.Feed(bytes).Dispatch(w); };
        CheckInvariants(w);
        CheckEnded(w);
        static const bool trace = qEnvironmentVariableIsSet("FUZZ_TRACE");  // replaying a crash: each step
        for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
            bool ended = false;
            const int action = in.ConsumeIntegralInRange<int>(0, 10);
            if (trace)
                std::fprintf(stderr, "step %d: action %d, txtIn %d as sent\n", step, action,
                             int(w.txtIn->Text().size()));
            switch (action) {
            case 0:  // any bytes, as one arrival
                Deliver(QByteArray::fromStdString(in.ConsumeRandomLengthString(300)));
                break;
            case 1: {  // well-formed messages, as one arrival; one ending in "cls" ends the match
                QByteArray arrival;
                const int count = in.ConsumeIntegralInRange<int>(1, 4);
                for (int i = 0; i < count; ++i)
                    arrival += WellFormedMessage(in) + '\0';
                const bool closes = in.ConsumeBool();
                if (closes)
                    arrival += QByteArrayLiteral("cls") + '\0';
                Deliver(arrival);
                // A "No" to an "inf" before it drops the rest of the arrival; EndMatch ran when
                // its entry is the log's last.
                ended = closes && w.txtLog->Text().endsWith(QStringLiteral("Ожидание соединения..."));
                break;
            }
            case 2:
                w.cmdC[in.ConsumeIntegralInRange<int>(1, 9)]->click();
                break;
            case 3:
                ended = w.cmdStop->isEnabled();
                w.cmdStop->click();
                break;
            case 4:
                w.cmdConnect->click();  // to 127.0.0.1 on port 0: nothing answers before the next step
                break;
            case 5:
                w.cmdClear->click();
                break;
            case 6:
                w.txtNick->setText(QString::fromUtf8(QByteArray::fromStdString(in.ConsumeRandomLengthString(20))));
                break;
            case 7: {  // a key in txtIn, with any modifiers
                const QString text = QString::fromUtf8(QByteArray::fromStdString(in.ConsumeRandomLengthString(2)));
                const auto modifiers = Qt::KeyboardModifiers(in.ConsumeIntegralInRange<int>(0, 7) << 25);
                const int key = in.ConsumeBool() ? Qt::Key_Return : Qt::Key_A + in.ConsumeIntegralInRange<int>(0, 25);
                QKeyEvent press(QEvent::KeyPress, key, modifiers, key == Qt::Key_Return ? QStringLiteral("\r") : text);
                QApplication::sendEvent(w.txtIn, &press);
                break;
            }
            case 8: {  // Ctrl+Enter
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier, QStringLiteral("\r"));
                QApplication::sendEvent(w.txtIn, &press);
                break;
            }
            case 9:  // a paste into txtIn
                QApplication::clipboard()->setText(
                    QString::fromUtf8(QByteArray::fromStdString(in.ConsumeRandomLengthString(1200))));
                w.txtIn->paste();
                break;
            case 10:
                w.cmdSend->click();
                break;
            }
            CheckInvariants(w);
            if (ended)
                CheckEnded(w);
            Check(protocol::Frame(w.txtIn->Text()).size() - 1 <= 1000, "txtIn holds more than it may, as sent");
            w.txtLog->Text();
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
