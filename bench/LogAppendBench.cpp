// The log: N entries through AddLog into the window's txtLog, each in its own turn of the event
// loop as entries come in play, against N appends of the same texts to a bare read-only
// QPlainTextEdit of the same size.
#include "BenchSupport.h"
#include "app/frmMain.h"
#include "log/LogBox.h"
#include "log/LogTexts.h"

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
    edit.setReadOnly(true);
    edit.resize(241, 153);
    edit.show();
    QApplication::processEvents();
    const QTime now = QTime::currentTime();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < n; ++i) {
        // The same entry: appendPlainText adds the first of its two line breaks itself.
        edit.appendPlainText(QStringLiteral("\n ") + now.toString(QStringLiteral("hh:mm")) + u' ' + SampleText(i));
        QApplication::processEvents();
    }
    return double(t.nsecsElapsed()) / 1000.0 / n;
}

}  // namespace

std::vector<BenchRow> LogAppendRows()
{
    std::vector<BenchRow> rows;
    double first = 0;
    for (int n : {25000, 50000, 100000}) {
        const double bare = BareMicrosPerEntry(n);
        const double ours = WindowMicrosPerEntry(n);
        if (first == 0)
            first = ours;
        BenchRow r;
        r.name = QStringLiteral("log append, N=%1").arg(n);
        r.ratio = ours / bare;
        r.goal = n == 100000 ? QStringLiteral("<=1.3x, flat") : QStringLiteral("<=1.3x");
        const bool flat = n != 100000 || ours <= 1.3 * first;
        r.met = r.ratio <= 1.3 && flat;
        r.figures = QStringLiteral("%1 us/entry vs bare %2 us/entry%3")
                        .arg(ours, 0, 'f', 2)
                        .arg(bare, 0, 'f', 2)
                        .arg(n == 100000 ? QStringLiteral("; %1x the cost at 25000").arg(ours / first, 0, 'f', 2) : QString());
        rows.push_back(r);
    }
    return rows;
}
