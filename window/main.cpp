#include "core/SystemSignals.h"
#include "desktop/DesktopNames.h"
#include "window/frmMain.h"

#include <QApplication>
#include <csignal>

int main(int argc, char* argv[])
{
    std::signal(SIGPIPE, SIG_IGN);  // a peer that vanished is reported by the socket, not by a signal
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(desktop::ApplicationId());  // ties the window to its menu entry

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
