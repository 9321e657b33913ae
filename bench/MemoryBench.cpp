// Memory: resident memory after start-up and after 100 000 log entries, the whole window
// against a bare QPlainTextEdit holding the same text. Each side runs in a process of its own.
#include "BenchSupport.h"
#include "window/frmMain.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTextStream>
#include <QTime>

namespace {

constexpr int kEntries = 100000;

}  // namespace

// Fills one log and prints two resident sizes in KB on one line, the first after start-up, the
// second with the entries in place, for MemoryRow to parse. It shows widgets, so a QApplication
// must exist before the call.
int MemoryChild(const QString& which)
{
    QTextStream out(stdout);
    if (which == QStringLiteral("window")) {
        frmMainOptions o;
        o.port = FreePort();
        frmMain w(o);
        w.show();
        QApplication::processEvents();
        const qint64 start = ResidentKb();
        for (int i = 0; i < kEntries; ++i) {
            w.AddLog(SampleText(i));
            // Queued events are handled once per 100 entries, so they do not pile up over the
            // whole run.
            if (i % 100 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        // The second size is read before w is destroyed, so its log is counted.
        out << start << ' ' << ResidentKb() << '\n';
    } else {
        QPlainTextEdit edit;
        ShowBareLog(edit);
        const qint64 start = ResidentKb();
        for (int i = 0; i < kEntries; ++i) {
            edit.appendPlainText(BareEntry(QTime(18, 5), i));
            if (i % 100 == 0)
                QApplication::processEvents();
        }
        QApplication::processEvents();
        out << start << ' ' << ResidentKb() << '\n';
    }
    return 0;
}

BenchRow MemoryRow(const QString& self)
{
    auto measure = [&](const QString& which) {
        QProcess p;
        p.start(self, {QStringLiteral("--memory"), which});
        p.waitForFinished(300000);
        // A child that printed nothing gives 0 and 0: value() returns an empty array past the end,
        // which converts to 0.
        const QList<QByteArray> kb = p.readAllStandardOutput().trimmed().split(' ');
        return std::make_pair(kb.value(0).toLongLong(), kb.value(1).toLongLong());
    };
    const auto ours = measure(QStringLiteral("window"));
    const auto bare = measure(QStringLiteral("bare"));
    BenchRow r;
    r.name = QStringLiteral("memory, %1 entries").arg(kEntries);
    // Compares the whole resident sizes at the end, not the growth since start-up.
    r.ratio = bare.second > 0 ? double(ours.second) / double(bare.second) : 0;
    r.goal = QStringLiteral("<=1.2x");
    // A failed run leaves the ratio at 0, which the upper bound alone would let pass.
    r.met = r.ratio > 0 && r.ratio <= 1.2;
    r.figures = QStringLiteral("%1 MB after start-up, %2 MB after vs bare %3 MB, %4 MB")
                    .arg(ours.first / 1024.0, 0, 'f', 1)
                    .arg(ours.second / 1024.0, 0, 'f', 1)
                    .arg(bare.first / 1024.0, 0, 'f', 1)
                    .arg(bare.second / 1024.0, 0, 'f', 1);
    return r;
}
