// The log: N entries through AddLog into the window's txtLog, each in its own turn of the event
// loop as entries come in play, against N appends of the same texts to a bare read-only
// QPlainTextEdit of the same size, shown beside it.
#include "BenchSupport.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>

namespace {

// The window and the bare log take turns, a thousand entries each, so that a slow spell of the
// machine weighs on both alike.
SizedFigures MicrosPerEntry(int n)
{
    frmMainOptions o;
    o.port = FreePort();
    frmMain w(o);
    w.show();
    QPlainTextEdit edit;
    ShowBareLog(edit);
    QApplication::processEvents();
    const QTime now = QTime::currentTime();
    constexpr int kTurn = 1000;
    qint64 ours = 0, bare = 0;
    QElapsedTimer t;
    for (int from = 0; from < n; from += kTurn) {
        t.start();
        for (int i = from; i < from + kTurn; ++i) {
            w.AddLog(SampleText(i));
            QApplication::processEvents();
        }
        ours += t.nsecsElapsed();
        t.start();
        for (int i = from; i < from + kTurn; ++i) {
            edit.appendPlainText(BareEntry(now, i));
            QApplication::processEvents();
        }
        bare += t.nsecsElapsed();
    }
    return {double(ours) / 1000.0 / n, double(bare) / 1000.0 / n};
}

}  // namespace

std::vector<BenchRow> LogAppendRows()
{
    return SizedRows(QStringLiteral("log append"), QStringLiteral("us/entry"), Better::Lower, 1.3, MicrosPerEntry);
}
