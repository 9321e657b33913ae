#include "core/SystemSignals.h"
#include "desktop/DesktopNames.h"
#include "desktop/LocalWindow.h"
#include "window/InternetLeave.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QCommandLineParser>
#include <csignal>

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that vanished is reported by the socket, not by a signal
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(desktop::ApplicationId());  // ties the window to its menu entry

    // The menu's «Ждать соперника из интернета» and its undoing: told to the window running on
    // this machine, or kept for the next start (which --internet makes at once).
    QCommandLineParser parser;
    const QCommandLineOption internet(QStringLiteral("internet"),
                                      QStringLiteral("Ждать соперника из интернета: просить роутер пропускать его."));
    const QCommandLineOption noInternet(QStringLiteral("no-internet"),
                                        QStringLiteral("Не ждать соперника из интернета, не просить роутер."));
    parser.addOptions({internet, noInternet});
    parser.addHelpOption();
    parser.process(app);
    if (parser.isSet(internet) || parser.isSet(noInternet)) {
        const bool leave = !parser.isSet(noInternet);
        if (TellLocalWindowInternetLeave(leave))
            return 0;
        InternetLeave::Store(leave);
        if (!leave)
            return 0;
    }

    frmMainOptions options;
    options.quitOnClose = true;
    options.desktop = true;
    frmMain window(options);

    // Log-off, shut-down and Ctrl+C close the window as the close box does.
    SystemSignals systemSignals;
    QObject::connect(&systemSignals, &SystemSignals::Received, &window, &QWidget::close);

    window.show();
    const int rc = app.exec();
    window.WaitForFlush();
    return rc;
}
