// The log: N entries through AddLog into the window's txtLog, each in its own turn of the event
// loop as entries come in play, against N appends of the same texts to a bare read-only
// QPlainTextEdit of the same size.
#include "BenchSupport.h"
#include "app/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

namespace {

double WindowMicrosPerEntry(int n)
{
    frmMainOptions o;
    o.port = FreePort();
    frmMain w(o);
    w.show();
    QApplication::processEvents();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        w.AddLog(SampleText(i));
        QApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1000.0 / n;
}

double BareMicrosPerEntry(int n)
{
    QPlainTextEdit edit;
    ShowBareLog(edit);
    const QTime now = QTime::currentTime();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        edit.appendPlainText(BareEntry(now, i));
        QApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1000.0 / n;
}

}  // namespace

std::vector<BenchRow> LogAppendRows()
{
    return SizedRows(QStringLiteral("log append"), QStringLiteral("us/entry"), Better::Lower, 1.3, [](int n) {
        SizedFigures f;
        f.bare = BareMicrosPerEntry(n);
        f.ours = WindowMicrosPerEntry(n);
        return f;
    });
}
