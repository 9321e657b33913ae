#include "router/RouterOpening.h"
#include "router/AddressKinds.h"
#include "router/HomeRouter.h"
#include "router/NatPmpClient.h"
#include "router/RouterTexts.h"

#include <QPointer>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

// What the threads share with the object: whether asking should stop (a mapping was granted,
// the verdict told, or the object closed) and the object itself while it lives.
struct RouterOpening::Shared {
    std::atomic<bool> stopAsking{false};
    std::atomic<bool> closed{false};
    std::mutex lock;
    RouterOpening* owner = nullptr;
};

RouterOpening::RouterOpening(const Options& options, QObject* parent)
    : QObject(parent),
      options_(options),
      shared_(std::make_shared<Shared>())
{
    shared_->owner = this;
    verdictTimer_.setSingleShot(true);
    connect(&verdictTimer_, &QTimer::timeout, this, &RouterOpening::Verdict);
    connect(&renewTimer_, &QTimer::timeout, this, &RouterOpening::Renew);
}

RouterOpening::~RouterOpening()
{
    Close();
    std::lock_guard guard(shared_->lock);
    shared_->owner = nullptr;
}

template <class Result> void RouterOpening::Spawn(std::function<Result()> work, std::function<void(Result)> done)
{
    std::thread([shared = shared_, work = std::move(work), done = std::move(done)] {
        Result result = work();
        std::lock_guard guard(shared->lock);
        if (shared->owner)
            QMetaObject::invokeMethod(
                shared->owner, [done, result] { done(result); }, Qt::QueuedConnection);
    }).detach();
}

void RouterOpening::Open(const QString& leave)
{
    if (asking_ || leave.isEmpty())
        return;
    asking_ = true;
    told_ = false;
    leave_ = leave;
    natPmp_.reset();
    upnp_.reset();
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    Spawn<std::optional<HomeRouter>>([] { return CurrentHomeRouter(1000); },
                                     [this](std::optional<HomeRouter> router) {
                                         Identified(router ? router->hardwareAddress : QString(), router.has_value());
                                     });
}

void RouterOpening::Identified(const QString& hardwareAddress, bool found)
{
    if (!asking_)
        return;
    if (!found) {
        told_ = true;
        emit Told(routertexts::NoAnswer());
        return;
    }
    // A leave is for the router it was given for; a café's router is not asked.
    if (leave_ != AnyRouter() && (hardwareAddress.isEmpty() || hardwareAddress != leave_)) {
        told_ = true;
        emit Told(routertexts::OtherNetwork());
        return;
    }
    if (leave_ == AnyRouter() && !hardwareAddress.isEmpty()) {
        leave_ = hardwareAddress;
        emit LeaveBound(hardwareAddress);
    }
    emit Told(routertexts::Asking());
    const std::shared_ptr<Shared> shared = shared_;
    const Options o = options_;
    // A mapping granted after the object closed is taken back on the spot: nobody renews it.
    Spawn<MappingOutcome>(
        [shared, o] {
            MappingOutcome out = NatPmpMap(o.port, o.leaseSeconds, o.natPmpDeadlineMs, shared->stopAsking);
            if (out.kind == MappingOutcome::Kind::Granted && shared->closed)
                NatPmpRelease(o.port, 1000);
            return out;
        },
        [this](MappingOutcome out) { Answered(Protocol::NatPmp, out); });
    Spawn<MappingOutcome>(
        [shared, o] {
            MappingOutcome out = UpnpMap(o.port, o.leaseSeconds, o.description, o.upnpDiscoveryMs, shared->stopAsking);
            if (out.kind == MappingOutcome::Kind::Granted && shared->closed)
                UpnpRelease(out, o.port);
            return out;
        },
        [this](MappingOutcome out) { Answered(Protocol::Upnp, out); });
    verdictTimer_.start(qMax(o.upnpDiscoveryMs, o.natPmpDeadlineMs) + 1000);
    if (const std::optional<QHostAddress> v6 = StableGlobalIpv6()) {
        const QString address = v6->toString();
        Spawn<Pinhole>(
            [shared, o, address] {
                Pinhole p = UpnpOpenPinhole(address, o.port, o.leaseSeconds, o.upnpDiscoveryMs);
                if (p.opened && shared->closed)
                    UpnpClosePinhole(p);
                return p;
            },
            [this, address](Pinhole p) {
                if (!asking_)
                    return;
                if (p.opened)
                    pinhole_ = p;
                emit Told(routertexts::Ipv6(address, p.opened));
            });
    }
}

void RouterOpening::Answered(Protocol protocol, const MappingOutcome& outcome)
{
    if (!asking_) {
        return;
    }
    if (outcome.kind == MappingOutcome::Kind::Granted) {
        if (winner_ != Protocol::None || told_) {
            // Late, or the same mapping a second time: a router that speaks both protocols keeps
            // one rule for the port, which the winner renews and removes.
            if (told_ && winner_ == Protocol::None) {
                if (protocol == Protocol::NatPmp)
                    Spawn<bool>([p = options_.port] { return NatPmpRelease(p, 1000), true; }, [](bool) {});
                else
                    Spawn<bool>([o = outcome, p = options_.port] { return UpnpRelease(o, p), true; }, [](bool) {});
            }
            return;
        }
        shared_->stopAsking = true;
        winner_ = protocol;
        granted_ = outcome;
        told_ = true;
        verdictTimer_.stop();
        emit Told(routertexts::Opened(outcome.outside));
        if (outcome.lease > 0)
            renewTimer_.start(int(qMax<uint32_t>(1, outcome.lease / 2)) * 1000);
        return;
    }
    (protocol == Protocol::NatPmp ? natPmp_ : upnp_) = outcome;
    if (natPmp_ && upnp_)
        Verdict();
}

void RouterOpening::Verdict()
{
    if (told_ || !asking_)
        return;
    told_ = true;
    verdictTimer_.stop();
    shared_->stopAsking = true;
    MappingOutcome best;  // NoAnswer, where neither protocol answered in time
    for (const std::optional<MappingOutcome>& o : {natPmp_, upnp_})
        if (o && Rank(o->kind) > Rank(best.kind))
            best = *o;
    switch (best.kind) {
    case MappingOutcome::Kind::NotPublic:
        emit Told(routertexts::NotPublic(best.outside));
        break;
    case MappingOutcome::Kind::HeldByAnother:
        emit Told(routertexts::HeldByAnother(best.reason, best.lanAddress));
        break;
    case MappingOutcome::Kind::Refused:
        emit Told(routertexts::Refused(best.reason));
        break;
    default:
        emit Told(routertexts::NoAnswer());
    }
}

void RouterOpening::Renew()
{
    const Protocol winner = winner_;
    const MappingOutcome granted = granted_;
    const std::optional<Pinhole> pinhole = pinhole_;
    const Options o = options_;
    // A renewal that fails is tried again at the next; the lease covers the time between.
    Spawn<bool>(
        [winner, granted, pinhole, o] {
            if (winner == Protocol::NatPmp)
                NatPmpRenew(o.port, o.leaseSeconds, o.natPmpDeadlineMs);
            else if (winner == Protocol::Upnp)
                UpnpRenew(granted, o.port, o.description);
            if (pinhole)
                UpnpRenewPinhole(*pinhole, o.leaseSeconds);
            return true;
        },
        [](bool) {});
}

void RouterOpening::Close(int waitMs)
{
    if (!asking_)
        return;
    asking_ = false;
    shared_->stopAsking = true;
    shared_->closed = true;
    {
        // What the threads of this opening still find is no longer this object's business.
        std::lock_guard guard(shared_->lock);
        shared_->owner = nullptr;
    }
    verdictTimer_.stop();
    renewTimer_.stop();
    const Protocol winner = std::exchange(winner_, Protocol::None);
    std::optional<Pinhole> pinhole = std::exchange(pinhole_, std::nullopt);
    if (winner == Protocol::None && !pinhole)
        return;
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> removed = done->get_future();
    std::thread([done, winner, granted = granted_, pinhole, port = options_.port, waitMs] {
        if (winner == Protocol::NatPmp)
            NatPmpRelease(port, waitMs);
        else if (winner == Protocol::Upnp)
            UpnpRelease(granted, port);
        if (pinhole)
            UpnpClosePinhole(*pinhole);
        done->set_value();
    }).detach();
    // What the router has not confirmed by then ends with its lease.
    removed.wait_for(std::chrono::milliseconds(waitMs));
}
