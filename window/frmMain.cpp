#include "window/frmMain.h"
#include "window/Accessibility.h"
#include "window/Attention.h"
#include "window/InternetLeave.h"
#include "desktop/DesktopService.h"
#include "window/NetworkPresence.h"
#include "core/CellNames.h"
#include "core/Clock.h"
#include "window/MessageBoxes.h"
#include "window/SettingsStore.h"
#include "window/Twips.h"
#include "window/ChatInput.h"
#include "window/LogBox.h"
#include "core/LogTexts.h"
#include "core/StreamSocket.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QFontDatabase>
#include <QIcon>
#include <QPixmap>
#include <QKeyEvent>
#include <QLocale>
#include <QShortcut>
#include <QTimer>
#include <limits>

namespace {

const QString kSection = QStringLiteral("Main");
const QString kDefaultNick = QStringLiteral("Некто");
const QString kDefaultIp = QStringLiteral("127.0.0.1");

QFont SansSerif(double points, bool bold)
{
    // The window's own face where it is installed, else the system's sans serif. Asking for a
    // missing family would send the font matcher through every fallback for each size.
    // (The list of families, not hasFamily(), which asks the matcher to resolve aliases.)
    static const bool installed = QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"));
    QFont f;
    if (installed) {
        f.setFamily(QStringLiteral("MS Sans Serif"));
        f.setStyleHint(QFont::SansSerif);
    }
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QPushButton* MakeButton(QWidget* parent, const QString& text, QRect at)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(at);
    b->setAutoDefault(false);
    return b;
}

template <typename Label = QLabel> Label* MakeLabel(QWidget* parent, const QString& text, QRect at, Qt::Alignment align)
{
    auto* l = new Label(text, parent);
    l->setTextFormat(Qt::PlainText);  // a nickname that looks like markup is still a nickname
    l->setGeometry(at);
    l->setAlignment(align | Qt::AlignVCenter);
    // Opaque: a new text repaints the label alone, not the window beneath it as well.
    l->setAutoFillBackground(true);
    return l;
}

QFrame* MakeLine(QWidget* parent, int x1, int y1, int x2, int y2)
{
    auto* line = new QFrame(parent);
    const bool vertical = x1 == x2;
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    const int x = TwipsToPixels(x1), y = TwipsToPixels(y1);
    line->setGeometry(vertical ? QRect(x, y, 1, TwipsToPixels(y2) - y) : QRect(x, y, TwipsToPixels(x2) - x, 1));
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::Dark));
    line->setPalette(p);
    return line;
}

void Colour(QLabel* l, QColor text, QColor background = QColor())
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, text);
    if (background.isValid())
        p.setColor(QPalette::Window, background);
    l->setPalette(p);
}

}  // namespace

// The icons are compiled into the window's static library, whose resources the linker would
// otherwise leave out of the program, as nothing refers to them by name.
static void LoadIcons()
{
    Q_INIT_RESOURCE(resources);
}

frmMain::frmMain(const frmMainOptions& options)
    : port_(options.port),
      quitOnClose_(options.quitOnClose),
      ownClock_(options.clock ? nullptr : new SystemClock),
      ownBoxes_(options.boxes ? nullptr : new QtMessageBoxes(this)),
      clock_(options.clock ? options.clock : ownClock_.get()),
      boxes_(options.boxes ? options.boxes : ownBoxes_.get()),
      attention_(std::make_unique<Attention>(this, options.desktop))
{
    stillWaiting_.setInterval(options.stillWaitingMs);
    setWindowTitle(QStringLiteral("Вихтоль"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    LoadIcons();
    QIcon icon;
    // Pixmaps, not files: a file makes QIcon look through the icon-engine plug-ins first.
    icon.addPixmap(QPixmap(QStringLiteral(":/icons/vihtol-32.png")));
    icon.addPixmap(QPixmap(QStringLiteral(":/icons/vihtol-16.png")));
    setWindowIcon(icon);
    setFont(SansSerif(8, false));
    setFixedSize(TwipsToPixels(7305), TwipsToPixels(3585));
    accessibility::Install();
    CreateControls();
    NameForScreenReaders();
    ConnectHandlers();
    if (options.desktop) {
        presence_ = new NetworkPresence(port_, txtIp, this);
        internet_ = new InternetLeave(
            quint16(port_), [this](const QString& entry) { AddLog(entry); }, this);
    }
    Form_Load();
    if (options.desktop) {
        auto* service = new DesktopService([this] { return Sock->State() == StreamSocket::sckListening; },
                                           [this](bool leave) { GiveInternetLeave(leave); }, this);
        QTimer::singleShot(NetworkPresence::kStartDelayMs, service, &DesktopService::Register);
    }
}

frmMain::~frmMain() = default;

void frmMain::CreateControls()
{
    cmdClear = MakeButton(this, QStringLiteral("&Clear Log"), TwipsRect(3600, 3240, 1095, 255));
    cmdSend = MakeButton(this, QStringLiteral("&Send"), TwipsRect(6120, 3240, 1095, 255));

    txtIn = new ChatInput(this);
    txtIn->setGeometry(TwipsRect(3600, 2520, 3615, 615));
    txtIn->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtIn->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    txtLog = new LogBox(this);
    txtLog->setGeometry(TwipsRect(3600, 120, 3615, 2295));
    txtLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    txtLog->setTabChangesFocus(true);
    {
        QPalette p = txtLog->palette();
        p.setColor(QPalette::Base, p.color(QPalette::Button));
        txtLog->setPalette(p);
    }

    cmdExit = MakeButton(this, QStringLiteral("&Выход"), TwipsRect(1800, 3240, 1575, 255));
    cmdConnect = MakeButton(this, QStringLiteral("&Соединить"), TwipsRect(2400, 2880, 975, 255));

    txtIp = new QLineEdit(kDefaultIp, this);
    txtIp->setGeometry(TwipsRect(600, 2880, 1695, 285));

    cmdStop = MakeButton(this, QStringLiteral("&Остановить игру"), TwipsRect(120, 3240, 1575, 255));

    txtNick = new QLineEdit(kDefaultNick, this);
    txtNick->setGeometry(TwipsRect(600, 2520, 2775, 285));
    txtNick->setMaxLength(std::numeric_limits<int>::max());

    Sock = new StreamSocket(this);

    cmdC[1] = new QPushButton(this);
    cmdC[1]->setGeometry(TwipsRect(1200, 480, 375, 375));
    // No font of its own: the board shows its marks in the window's font.
    cmdC[1]->setFocusPolicy(Qt::NoFocus);
    cmdC[1]->setAutoDefault(false);

    Line4 = MakeLine(this, 3480, 0, 3480, 3600);
    lblIp = MakeLabel(this, QStringLiteral("IP:"), TwipsRect(120, 2880, 375, 255), Qt::AlignRight);
    Label1 = MakeLabel(this, QStringLiteral("Ник:"), TwipsRect(-240, 2520, 735, 255), Qt::AlignRight);
    Line3 = MakeLine(this, 120, 2400, 3360, 2400);
    Line2 = MakeLine(this, 120, 1680, 3360, 1680);
    lblInfo = MakeLabel(this, QString(), TwipsRect(120, 2040, 3255, 255), Qt::AlignLeft);
    lblType = MakeLabel(this, QString(), TwipsRect(120, 1800, 3255, 255), Qt::AlignLeft);

    lblC2 = MakeLabel<WhoseLabel>(this, QStringLiteral("0"), TwipsRect(2400, 480, 855, 615), Qt::AlignHCenter);
    lblC2->setFont(SansSerif(24, true));
    lblC2->setFrameShape(QFrame::Box);
    lblC2->setLineWidth(1);
    Colour(lblC2, QColor(255, 0, 0), Qt::black);

    lblNick2 =
        MakeLabel<WhoseLabel>(this, QStringLiteral("Другой ник"), TwipsRect(1800, 120, 1575, 255), Qt::AlignRight);
    lblNick2->setFont(SansSerif(9.75, true));
    Colour(lblNick2, QColor(255, 0, 0));

    Line1 = MakeLine(this, 1750, 0, 1750, 480);

    lblC1 = MakeLabel<WhoseLabel>(this, QStringLiteral("0"), TwipsRect(120, 480, 855, 615), Qt::AlignHCenter);
    lblC1->setFont(SansSerif(24, true));
    lblC1->setFrameShape(QFrame::Box);
    lblC1->setLineWidth(1);
    Colour(lblC1, QColor(0, 0, 255), Qt::black);

    lblNick1 = MakeLabel<WhoseLabel>(this, QStringLiteral("Ваш ник"), TwipsRect(120, 120, 1575, 255), Qt::AlignLeft);
    lblNick1->setFont(SansSerif(9.75, true));
    Colour(lblNick1, QColor(0, 0, 255));

    // Focus order of the controls that take focus.
    QWidget* order[] = {txtNick, cmdStop, txtIp, cmdConnect, cmdExit, txtLog, txtIn, cmdSend, cmdClear};
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The order starts at txtNick: typing right after start-up goes to the nickname.
    txtNick->setFocus();
}

void frmMain::ConnectHandlers()
{
    connect(cmdClear, &QPushButton::clicked, this, &frmMain::cmdClear_Click);
    connect(cmdSend, &QPushButton::clicked, this, &frmMain::cmdSend_Click);
    connect(cmdExit, &QPushButton::clicked, this, &frmMain::cmdExit_Click);
    connect(cmdConnect, &QPushButton::clicked, this, &frmMain::cmdConnect_Click);
    connect(cmdStop, &QPushButton::clicked, this, &frmMain::cmdStop_Click);
    connect(txtIn, &QPlainTextEdit::textChanged, this, &frmMain::txtIn_Change);
    txtIn->installEventFilter(this);
    connect(txtLog, &LogBox::Changed, this, &frmMain::txtLog_Change);
    connect(txtNick, &QLineEdit::textChanged, this, &frmMain::txtNick_Change);

    connect(Sock, &StreamSocket::ConnectionRequest, this, &frmMain::Sock_ConnectionRequest);
    connect(Sock, &StreamSocket::Connected, this, &frmMain::Sock_Connect);
    connect(Sock, &StreamSocket::DataArrival, this, &frmMain::Sock_DataArrival);
    connect(Sock, &StreamSocket::Closed, this, &frmMain::Sock_Close);
    connect(Sock, &StreamSocket::Error, this, &frmMain::Sock_Error);
    meetingAnswer_.setSingleShot(true);
    connect(&meetingAnswer_, &QTimer::timeout, this, &frmMain::MeetingUnanswered);
    connect(&stillWaiting_, &QTimer::timeout, this, [this] { SendData(protocol::Compose(protocol::kStillWaiting)); });
    sinceStart_.start();
    turnedAway_.setSingleShot(true);
    connect(&turnedAway_, &QTimer::timeout, this, [this] {
        if (!unloaded_)
            TellTurnedAway();
    });

    // Esc anywhere in the window presses cmdExit, the window's cancel button.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WindowShortcut);
    connect(esc, &QShortcut::activated, cmdExit, &QPushButton::click);
}

// Element n of the board is a copy of cmdC(1): same size, style and font, empty caption.
void frmMain::BuildBoard()
{
    int column = 1;
    int row = 0;
    for (int n = 2; n <= 9; ++n) {
        if (++column > 3) {
            column = 1;
            ++row;
        }
        QPushButton* first = cmdC[1];
        auto* b = new QPushButton(this);
        b->setFont(first->font());
        b->setFocusPolicy(first->focusPolicy());
        b->setAutoDefault(false);
        b->hide();
        cmdC[n] = b;
        b->setVisible(true);
        b->setGeometry(first->x() + first->width() * (column - 1), first->y() + first->height() * row, first->width(),
                       first->height());
    }
    for (int n = 1; n <= 9; ++n)
        connect(cmdC[n], &QPushButton::clicked, this, [this, n] { cmdC_Click(n); });

    // By keyboard the board is one stop of the Tab order, after cmdClear: Tab enters it on the
    // cell focused there last, the arrows move within it. A click takes no focus.
    for (int n = 1; n <= 9; ++n) {
        accessibility::MarkAsCell(cmdC[n], n);
        cmdC[n]->setFocusPolicy(n == boardFocus_ ? Qt::TabFocus : Qt::NoFocus);
        cmdC[n]->installEventFilter(this);
    }
    setTabOrder(cmdClear, cmdC[boardFocus_]);
    setTabOrder(cmdC[boardFocus_], txtNick);
}

void frmMain::FocusCell(int cell)
{
    if (cell == boardFocus_)
        return;
    QPushButton* from = cmdC[boardFocus_];
    QPushButton* to = cmdC[cell];
    to->setFocusPolicy(Qt::TabFocus);
    setTabOrder(cmdClear, to);
    setTabOrder(to, txtNick);
    to->setFocus(Qt::TabFocusReason);
    from->setFocusPolicy(Qt::NoFocus);
    boardFocus_ = cell;
}

bool frmMain::BoardKey(int cell, QKeyEvent* key)
{
    if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier))
        return false;  // access keys and the like work from a cell as from anywhere
    switch (key->key()) {
    case Qt::Key_Left:
        FocusCell(CellAfterStep(cell, 0, -1));
        return true;
    case Qt::Key_Right:
        FocusCell(CellAfterStep(cell, 0, 1));
        return true;
    case Qt::Key_Up:
        FocusCell(CellAfterStep(cell, -1, 0));
        return true;
    case Qt::Key_Down:
        FocusCell(CellAfterStep(cell, 1, 0));
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        cmdC[cell]->click();  // as a click does; Space clicks by itself, as on any button
        return true;
    default:
        return false;
    }
}

void frmMain::NameForScreenReaders()
{
    Label1->setBuddy(txtNick);
    lblIp->setBuddy(txtIp);
    txtNick->setAccessibleName(QStringLiteral("Ник"));
    txtIp->setAccessibleName(QStringLiteral("IP"));
    txtLog->setAccessibleName(QStringLiteral("Журнал"));
    txtIn->setAccessibleName(QStringLiteral("Сообщение для отправки"));
    lblC1->SetWhose(QStringLiteral("Ваш счет"));
    lblC2->SetWhose(QStringLiteral("Счет противника"));
    lblNick1->SetWhose(QStringLiteral("Ваш ник"));
    lblNick2->SetWhose(QStringLiteral("Ник противника"));
    announcer_ = new Announcer(this);
}

void frmMain::Form_Load()
{
    BuildBoard();
    NewGame();
    const SettingsStore settings;
    txtNick->setText(settings.Read(kSection, QStringLiteral("Nick"), kDefaultNick));
    txtIp->setText(settings.Read(kSection, QStringLiteral("IP"), kDefaultIp));
    txtLog->SetText(LogHeader(clock_->Today(), QLocale::system()));
    GameCount = 0;
    EndMatch();
    if (internet_)
        internet_->Start();
}

void frmMain::GiveInternetLeave(bool leave)
{
    if (internet_ && !unloaded_)
        internet_->Give(leave);
}

void frmMain::Form_Unload()
{
    if (unloaded_)
        return;
    unloaded_ = true;
    SettingsStore settings;
    settings.Write(kSection, QStringLiteral("Nick"), txtNick->text());
    settings.Write(kSection, QStringLiteral("IP"), txtIp->text());
    EndMatch();
    if (internet_)
        internet_->Stop();
    // EndMatch listens again; a window that has gone must not take a challenger in while the
    // last connection still sends what it had.
    Sock->Shutdown();
    if (presence_)
        presence_->Busy();
}

void frmMain::closeEvent(QCloseEvent* event)
{
    const bool wasOpen = !unloaded_;
    Form_Unload();
    event->accept();
    // A modal box still open (the accept prompt, a warning) returns with the loops it runs in;
    // its handler sees the window unloaded and leaves everything as shut-down made it.
    if (wasOpen && quitOnClose_)
        QCoreApplication::exit(0);
}

void frmMain::cmdExit_Click()
{
    close();
}

void frmMain::WaitForFlush()
{
    Sock->WaitForFlush();
}

QTime frmMain::TimeOfDay() const
{
    return clock_->TimeOfDay();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        for (int n = 1; n <= 9; ++n)
            if (watched == cmdC[n])
                return BoardKey(n, static_cast<QKeyEvent*>(event));
    }
    if (watched == txtIn && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers m = key->modifiers();
        const int shift =
            ((m & Qt::ShiftModifier) ? 1 : 0) | ((m & Qt::ControlModifier) ? 2 : 0) | ((m & Qt::AltModifier) ? 4 : 0);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        txtIn_KeyDown(enter ? 13 : key->key(), shift);  // the handler reads only Enter's old code
        // Qt reports the key and its character in one event: the character notification
        // follows at once, and a swallowed character discards the whole key press.
        const bool swallow = SwallowKey;
        int character = key->text().isEmpty() ? 0 : key->text().at(0).unicode();
        txtIn_KeyPress(character);
        if (swallow)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}
