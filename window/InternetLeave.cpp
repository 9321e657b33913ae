#include "window/InternetLeave.h"
#include "window/SettingsStore.h"
#include "router/InternetOpening.h"
#include "router/RouterTexts.h"

#include <QTimer>
#include <utility>

namespace {

const QString kSection = QStringLiteral("Internet");
const QString kRouter = QStringLiteral("Router");
// How long the router keeps the port between renewals, in seconds; an hour unless set.
const QString kLease = QStringLiteral("Lease");

}  // namespace

InternetLeave::InternetLeave(uint16_t port, std::function<void(const QString&)> log, QObject* parent)
    : QObject(parent),
      port_(port),
      log_(std::move(log))
{}

InternetLeave::~InternetLeave()
{
    Stop();
}

QString InternetLeave::Stored()
{
    return SettingsStore().Read(kSection, kRouter, QString());
}

void InternetLeave::StoreRouter(const QString& router)
{
    SettingsStore().Write(kSection, kRouter, router);
}

void InternetLeave::Store(bool leave)
{
    if (!leave && Stored().isEmpty())
        return;  // nothing to withdraw: the settings keep only what the user gave
    StoreRouter(leave ? InternetOpening::AnyRouter() : QString());
}

void InternetLeave::Ask()
{
    const QString leave = Stored();
    if (leave.isEmpty())
        return;
    if (!opening_) {
        InternetOpening::Options options;
        options.port = port_;
        bool ok = false;
        const uint lease = SettingsStore().Read(kSection, kLease, QString()).toUInt(&ok);
        if (ok && lease >= 2)
            options.leaseSeconds = lease;
        opening_ = new InternetOpening(options, this);
        connect(opening_, &InternetOpening::Told, this, [this](const QString& entry) { log_(entry); });
        connect(opening_, &InternetOpening::LeaveBound, this, &InternetLeave::StoreRouter);
    }
    // Once the window is up: start-up waits on nothing of this.
    QTimer::singleShot(0, opening_, [this, opening = opening_, leave] {
        if (listening_)
            opening->Open(leave);
    });
}

void InternetLeave::Start()
{
    started_ = true;
    if (Stored().isEmpty())
        return;
    if (!listening_)
        log_(routertexts::PortNotOurs());
    else
        Ask();
}

void InternetLeave::Listened(bool listening)
{
    listening_ = listening;
    ours_ = listening;
    if (!started_)
        return;
    if (listening) {
        if (!opening_ || !opening_->IsAsking())
            Ask();
    } else if (opening_ && opening_->IsAsking()) {
        // The port was ours for the match, and another program has it now.
        opening_->Withdraw(opening_->IsOpen() ? InternetOpening::Why::PortTaken : InternetOpening::Why::Quietly);
    }
}

void InternetLeave::Busy()
{
    listening_ = false;
}

void InternetLeave::Give(bool leave)
{
    const bool asking = opening_ && opening_->IsAsking();
    if (!leave && !asking && Stored().isEmpty())
        return;  // no leave to withdraw: nothing written, nothing said
    const bool open = asking && opening_->IsOpen();
    if (asking)
        opening_->Withdraw(leave || !open ? InternetOpening::Why::Quietly : InternetOpening::Why::Withdrawn);
    Store(leave);
    if (leave) {
        // Asked now where the window listens, else once it listens again after its match.
        if (listening_)
            Ask();
        else if (!ours_)
            log_(routertexts::PortNotOurs());
    } else if (!open) {
        log_(routertexts::Withdrawn());
    }
}

// The pointer is nulled as the object goes, so the destructor's Stop after an explicit one deletes
// nothing.
void InternetLeave::Stop()
{
    // Gone with its own close, and with it an asking not yet begun.
    delete std::exchange(opening_, nullptr);
}
