/*
 * Builds the report's lines, makes them printable and writes them for a terminal or the journal.
 * Event first asks TakeRoom for a share of a byte budget and drops the line when refused, while
 * Record and Warning go straight to Put. Refused lines are only counted, in this object or, after
 * Share, in words common to several workers. Flush, called from outside, turns that count into one
 * line.
 */
#include "computer/BotReport.h"
#include "computer/ReportBudget.h"
#include "core/Clock.h"
#include "core/LogTexts.h"

#include <cstdio>
#include <sys/stat.h>
#include <utility>

QString Printable(const QString& line)
{
    QString shown;
    shown.reserve(line.size());
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u'\r' || c == u'\n') {
            // "\r\n" is one break: "a\r\nb" shows as "a↵b", with a single arrow.
            if (c == u'\r' && i + 1 < line.size() && line[i + 1] == u'\n')
                ++i;
            shown += u'↵';
        } else if (c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f)) {  // the C0 and C1 controls
            shown += u'?';
        } else {
            shown += c;
        }
    }
    return shown;
}

QString PeerName(const QString& host, int port)
{
    return (host.contains(u':') ? u'[' + host + u']' : host) + u':' + QString::number(port);
}

QString ReportLine(QTime now, const QString& peer, const QString& text)
{
    QString line = ClockText(now) + u' ';
    if (!peer.isEmpty())
        line += peer + u' ';
    return Printable(line + text);
}

QString JournalLine(Priority priority, const QString& peer, const QString& text)
{
    // The prefix is put before text whose line breaks are already replaced, so a peer sending
    // "\n<3>x" cannot begin a line with a priority of its own.
    return u'<' + QString::number(int(priority)) + u'>' + Printable(peer.isEmpty() ? text : peer + u' ' + text);
}

bool WritesToJournal(int fd)
{
    // The journal names its stream "device:inode" in JOURNAL_STREAM.
    const QList<QByteArray> stream = qgetenv("JOURNAL_STREAM").split(':');
    // Both stay false unless the variable has exactly two parts, so an unset one means no journal.
    // A stream redirected to a file still inherits the variable; the fstat comparison tells it
    // apart.
    bool deviceOk = false, inodeOk = false;
    const qulonglong device = stream.size() == 2 ? stream[0].toULongLong(&deviceOk) : 0;
    const qulonglong inode = stream.size() == 2 ? stream[1].toULongLong(&inodeOk) : 0;
    struct stat seen {};
    return deviceOk && inodeOk && fstat(fd, &seen) == 0 && qulonglong(seen.st_dev) == device
        && qulonglong(seen.st_ino) == inode;
}

namespace {
// One write a line, so that lines of several workers sharing the stream never interleave.
void Write(FILE* stream, const QString& text)
{
    const QByteArray bytes = (text + u'\n').toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}
}  // namespace

BotReport::BotReport(const Clock& clock)
    : clock_(clock),
      journal_(WritesToJournal(fileno(stdout))),
      errorsToJournal_(WritesToJournal(fileno(stderr)))
{
    steady_.start();
}

void BotReport::Put(Priority priority, const QString& peer, const QString& text) const
{
    Write(stdout, journal_ ? JournalLine(priority, peer, text) : ReportLine(clock_.TimeOfDay(), peer, text));
}

bool BotReport::TakeRoom(const QString& peer, qsizetype textLength)
{
    // A peer of 15 characters with a text of 49 costs 16 + 2 * 64 = 144 bytes, so a full budget
    // passes 455 such lines at once.
    const qint64 cost = 16 + 2 * (peer.size() + textLength);  // UTF-8: Cyrillic takes two bytes
    if (shared_) {
        if (TakeFromBucket(shared_->bucket, cost, ReportBudget::NowMs(), kBytesPerSecond, kBurstBytes))
            return true;
        shared_->heldBack.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const qint64 now = steady_.elapsed();
    // 250 ms since the last call give back 1024 bytes, up to the burst; a refused line keeps this
    // refill.
    budget_ = qMin(kBurstBytes, budget_ + (now - budgetAt_) * kBytesPerSecond / 1000);
    budgetAt_ = now;
    if (budget_ < cost) {
        ++heldBack_;
        return false;
    }
    budget_ -= cost;
    return true;
}

void BotReport::Event(const QString& peer, const QString& text)
{
    if (TakeRoom(peer, text.size()))
        Put(Priority::Info, peer, text);
}

void BotReport::Record(const QString& peer, const QString& text)
{
    Put(Priority::Info, peer, text);
}

void BotReport::Warning(const QString& text)
{
    Put(Priority::Warning, QString(), text);
}

void BotReport::Flush()
{
    if (shared_) {
        // Whichever worker claims the minute tells the host's count.
        const qint64 now = ReportBudget::NowMs();
        qint64 told = shared_->toldAt.load();
        // Zero in toldAt means never told. Of the workers that read the same time only one wins
        // the exchange; the others return.
        if (shared_->heldBack.load(std::memory_order_relaxed) == 0 || (told != 0 && now - told < kHeldBackIntervalMs)
            || !shared_->toldAt.compare_exchange_strong(told, now))
            return;
        // Read and zeroed in one step, so a line another worker holds back meanwhile is counted
        // now or next time.
        Record(QString(), QStringLiteral("Отчет сокращен: пропущено строк: %1").arg(shared_->heldBack.exchange(0)));
        return;
    }
    const qint64 now = steady_.elapsed();
    if (heldBack_ == 0 || now - toldAt_ < kHeldBackIntervalMs)
        return;
    toldAt_ = now;
    Record(QString(), QStringLiteral("Отчет сокращен: пропущено строк: %1").arg(std::exchange(heldBack_, 0)));
}

void BotReport::Failure(const QString& text) const
{
    const QString line = QStringLiteral("vihtol-bot: ") + Printable(text);
    Write(stderr, errorsToJournal_ ? JournalLine(Priority::Error, QString(), line) : line);
}
