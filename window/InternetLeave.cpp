/*
 * Ties a leave kept in the settings to a RouterOpening made on first need. Start reads the leave
 * and queues the opening; when LeaveBound names a router, that name replaces the stored value.
 * Give closes what is open, stores the new choice, then starts again or logs the withdrawal.
 */
#include "window/InternetLeave.h"
#include "window/SettingsStore.h"
#include "router/RouterOpening.h"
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
    StoreRouter(leave ? RouterOpening::AnyRouter() : QString());
}

void InternetLeave::Start(bool holdsPort)
{
    const QString leave = Stored();
    if (leave.isEmpty())
        return;
    if (!holdsPort) {
        log_(routertexts::PortNotOurs());
        return;
    }
    // Made once and reused by later calls, so the signals are not connected twice.
    if (!opening_) {
        RouterOpening::Options options;
        options.port = port_;
        bool ok = false;
        const uint lease = SettingsStore().Read(kSection, kLease, QString()).toUInt(&ok);
        // A missing or non-numeric lease leaves ok false, and 0 and 1 are refused; in these cases
        // the default in Options stands.
        if (ok && lease >= 2)
            options.leaseSeconds = lease;
        opening_ = new RouterOpening(options, this);
        connect(opening_, &RouterOpening::Told, this, [this](const QString& entry) { log_(entry); });
        connect(opening_, &RouterOpening::LeaveBound, this, &InternetLeave::StoreRouter);
    }
    // Once the window is up: start-up waits on nothing of this.
    QTimer::singleShot(0, opening_, [opening = opening_, leave] { opening->Open(leave); });
}

void InternetLeave::Give(bool leave, bool holdsPort)
{
    // Read before Close, so that the log entry tells what was open until now.
    const bool wasOpen = opening_ && opening_->IsOpen();
    if (opening_)
        opening_->Close();
    Store(leave);
    if (leave)
        Start(holdsPort);
    else
        log_(routertexts::Withdrawn(wasOpen));
}

// The pointer is nulled as the object goes, so the destructor's Stop after an explicit one deletes
// nothing.
void InternetLeave::Stop()
{
    // Gone with its own close, and with it an asking not yet begun.
    delete std::exchange(opening_, nullptr);
}
