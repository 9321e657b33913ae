/*
 * Carries one asking from the leave to the removal in short steps on the object's own thread, with
 * the blocking router calls on detached threads between them. Open has the current router looked
 * up, Identified compares it with the leave and starts the protocols, Answered keeps the first
 * grant or collects refusals, and Verdict tells the best refusal. Withdraw cuts the asking's
 * `shared_` loose and hands the removal to `removals_`, which outlasts single askings. Results
 * come back as queued calls, so the workers get copies and do not read members.
 */
#include "router/InternetOpening.h"
#include "router/AddressKinds.h"
#include "router/HomeRouter.h"
#include "router/NatPmpClient.h"
#include "router/RouterTexts.h"
#include "router/UpnpClient.h"

#include <QPointer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// What the threads share with the object: whether asking should stop (a mapping was granted,
// the verdict told, or the object withdrew) and the object itself while it lives. `calls`
// keeps renewals and removals in turn, so that a renewal never lands after its removal.
struct InternetOpening::Shared {
    // A grant or a verdict sets this one alone and the mapping stays; `closed` is set by Withdraw
    // and tells a thread to undo or skip its work.
    std::atomic<bool> stopAsking{false};
    std::atomic<bool> closed{false};
    std::mutex lock;
    std::mutex calls;
    // Read and cleared under `lock`; once it is null, results are dropped instead of posted.
    InternetOpening* owner = nullptr;
};

// One removal, which shut-down waits for.
struct InternetOpening::Removal {
    std::mutex lock;
    std::condition_variable ended;
    // Set under `lock` by the removing thread itself, so Close can wait for it without an event
    // loop.
    bool done = false;
};

InternetOpening::InternetOpening(const Options& options, QObject* parent)
    : QObject(parent),
      options_(options),
      shared_(std::make_shared<Shared>()),
      removals_(std::make_shared<Shared>())
{
    shared_->owner = this;
    removals_->owner = this;
    request_.port = options.port;
    request_.lease = options.leaseSeconds;
    request_.description = options.description;
    // NAT-PMP stands first, so between outcomes of equal rank its entry is told.
    protocols_.push_back(std::make_shared<NatPmpProtocol>(options.natPmpDeadlineMs));
    protocols_.push_back(std::make_shared<UpnpProtocol>(options.upnpDiscoveryMs));
    // The renewal timer is left repeating, which is what brings the next try after a failed
    // renewal.
    verdictTimer_.setSingleShot(true);
    removalTimer_.setSingleShot(true);
    connect(&verdictTimer_, &QTimer::timeout, this, &InternetOpening::Verdict);
    connect(&renewTimer_, &QTimer::timeout, this, &InternetOpening::Renew);
    connect(&removalTimer_, &QTimer::timeout, this, [this] { Removed(false); });
}

InternetOpening::~InternetOpening()
{
    Close();
    for (const std::shared_ptr<Shared>& s : {shared_, removals_}) {
        // A worker posts its result under this lock, so the owner is cleared either before its
        // check or after its post; Qt drops calls still queued for a destroyed object.
        std::lock_guard guard(s->lock);
        s->owner = nullptr;
    }
}

template <class Result>
void InternetOpening::Spawn(const std::shared_ptr<Shared>& shared, std::function<Result()> work,
                            std::function<void(Result)> done)
{
    // The detached thread may outlive the object, so it holds `shared` and the work by value.
    std::thread([shared, work = std::move(work), done = std::move(done)] {
        Result result = work();
        // Taken after the blocking work, so clearing the owner never waits for a router.
        std::lock_guard guard(shared->lock);
        if (shared->owner)
            QMetaObject::invokeMethod(
                shared->owner, [done, result] { done(result); }, Qt::QueuedConnection);
    }).detach();
}

void InternetOpening::Open(const QString& leave)
{
    // `asking_` stays true after a verdict of no, so another Open is ignored until Withdraw.
    if (asking_ || leave.isEmpty())
        return;
    if (!removalTold_) {
        // A later Open overwrites a leave still waiting: the last one is asked for.
        openAfterRemoval_ = leave;
        return;
    }
    asking_ = true;
    told_ = false;
    leave_ = leave;
    answers_.assign(protocols_.size(), std::nullopt);
    // A fresh Shared leaves the previous asking's flags set for its threads that still run.
    shared_ = std::make_shared<Shared>();
    shared_->owner = this;
    Spawn<std::optional<HomeRouter>>(
        shared_,
        [removals = removals_] {
            // After any removal still under way: the router takes requests in turn.
            {
                // Taken and dropped at once: it makes this worker wait for a removal that holds
                // the mutex.
                std::lock_guard turn(removals->calls);
            }
            return CurrentHomeRouter(1000);
        },
        [this](std::optional<HomeRouter> router) {
            Identified(router ? router->hardwareAddress : QString(), router.has_value());
        });
}

void InternetOpening::Identified(const QString& hardwareAddress, bool found)
{
    // Withdraw may have run between the posting of this call and its turn.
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
    // While the hardware address is unknown the router is still asked, but the leave stays "*" and
    // is not bound.
    if (leave_ == AnyRouter() && !hardwareAddress.isEmpty()) {
        leave_ = hardwareAddress;
        emit LeaveBound(hardwareAddress);
    }
    emit Told(routertexts::Asking());
    const std::shared_ptr<Shared> shared = shared_;
    const Options o = options_;
    int longest = 0;
    for (size_t i = 0; i < protocols_.size(); ++i) {
        // A mapping granted after the object withdrew is taken back on the spot: nobody renews it.
        Spawn<MappingOutcome>(
            shared,
            [shared, protocol = protocols_[i], request = request_] {
                MappingOutcome out = protocol->Map(request, shared->stopAsking);
                if (out.kind == MappingOutcome::Kind::Granted && shared->closed)
                    protocol->Remove(request, out);
                return out;
            },
            [this, i](MappingOutcome out) { Answered(int(i), out); });
        // The protocols ask at the same time, so the timer takes the longest deadline, not the
        // sum: 2000 and 3000 ms give 3000.
        longest = qMax(longest, protocols_[i]->AskMs());
    }
    verdictTimer_.start(longest);
    if (const std::optional<QHostAddress> v6 = StableGlobalIpv6()) {
        const QString address = v6->toString();
        Spawn<Pinhole>(
            shared,
            [shared, o, address] {
                Pinhole p = UpnpOpenPinhole(address, o.port, o.leaseSeconds, o.upnpDiscoveryMs);
                if (p.opened && shared->closed)
                    UpnpClosePinhole(p);
                return p;
            },
            [this, address](Pinhole p) {
                if (!asking_)
                    return;
                if (p.opened) {
                    pinhole_ = p;
                    // A standing mapping has already set the end of the lease; the pinhole's
                    // counts only without one.
                    if (winner_ < 0)
                        Granted(options_.leaseSeconds);
                }
                emit Told(routertexts::Ipv6(address, p.opened));
            });
    }
}

void InternetOpening::Answered(int protocol, const MappingOutcome& outcome)
{
    if (!asking_) {
        return;
    }
    if (outcome.kind == MappingOutcome::Kind::Granted) {
        if (winner_ >= 0 || told_) {
            // Late, or the same mapping a second time: a router that speaks several protocols
            // keeps one rule for the port, which the winner renews and removes.
            if (told_ && winner_ < 0)
                Spawn<bool>(
                    removals_,
                    [p = protocols_[size_t(protocol)], request = request_, outcome] {
                        return p->Remove(request, outcome);
                    },
                    [](bool) {});
            return;
        }
        // A protocol that has not yet sent its mapping request can still give up on seeing this.
        shared_->stopAsking = true;
        winner_ = protocol;
        granted_ = outcome;
        told_ = true;
        verdictTimer_.stop();
        Granted(outcome.lease);
        emit Told(routertexts::Opened(outcome.outside));
        // Renewal comes at half the lease: 3600 s gives 1800 s, or 1800000 ms. A lease of 1 s
        // would halve to 0, so it is raised to 1. A lease of 0 has no end and starts no timer.
        if (outcome.lease > 0)
            renewTimer_.start(int(qMax<uint32_t>(1, outcome.lease / 2)) * 1000);
        return;
    }
    answers_[size_t(protocol)] = outcome;
    // Once each protocol has said no, the verdict need not wait for the timer.
    if (std::all_of(answers_.begin(), answers_.end(), [](const auto& a) { return a.has_value(); }))
        Verdict();
}

void InternetOpening::Verdict()
{
    if (told_ || !asking_)
        return;
    told_ = true;
    verdictTimer_.stop();
    shared_->stopAsking = true;
    MappingOutcome best;  // NoAnswer, where no protocol answered in time
    // Strictly greater, so the earlier protocol keeps a tie; Refused (2) replaces the initial
    // NoAnswer (1), while Superseded (0) cannot.
    for (const std::optional<MappingOutcome>& o : answers_)
        if (o && Rank(o->kind) > Rank(best.kind))
            best = *o;
    switch (best.kind) {
    case MappingOutcome::Kind::NotPublic:
        emit Told(routertexts::NotPublic(best.outside));
        break;
    case MappingOutcome::Kind::HeldByAnother:
        emit Told(routertexts::HeldByAnother(best.reason, best.lanAddress));
        break;
    case MappingOutcome::Kind::OtherPort:
        emit Told(routertexts::OtherPort(best.offeredPort));
        break;
    case MappingOutcome::Kind::Refused:
        emit Told(routertexts::Refused(best.reason));
        break;
    default:
        emit Told(routertexts::NoAnswer());
    }
}

void InternetOpening::Granted(uint32_t lease)
{
    // A lease of 0 gives an invalid date, which stands for no end.
    leaseEnds_ = lease > 0 ? QDateTime::currentDateTime().addSecs(lease) : QDateTime();
}

void InternetOpening::Renew()
{
    const std::shared_ptr<const RouterProtocol> winner = winner_ >= 0 ? protocols_[size_t(winner_)] : nullptr;
    // A renewal that fails is tried again at the next; the lease covers the time between.
    Spawn<MappingOutcome>(
        shared_,
        [winner, granted = granted_, pinhole = pinhole_, request = request_, shared = shared_, removals = removals_] {
            // A renewal that gets the mutex first ends before the removal starts its calls; one
            // that gets it after sees `closed`, which Withdraw sets before starting the removal.
            std::lock_guard turn(removals->calls);
            MappingOutcome out;
            if (shared->closed)
                return out;  // withdrawn meanwhile: the removal has it
            if (winner)
                out = winner->Renew(request, granted);
            if (pinhole)
                UpnpRenewPinhole(*pinhole, request.lease);
            return out;
        },
        [this](MappingOutcome out) {
            // On failure `leaseEnds_` keeps the end of the last lease granted.
            if (out.kind == MappingOutcome::Kind::Granted)
                Granted(out.lease);
        });
}

void InternetOpening::Withdraw(Why why)
{
    if (!asking_)
        return;
    asking_ = false;
    shared_->stopAsking = true;
    shared_->closed = true;
    {
        // What the threads of this asking still find is no longer this object's business.
        std::lock_guard guard(shared_->lock);
        shared_->owner = nullptr;
    }
    verdictTimer_.stop();
    renewTimer_.stop();
    // Emptying the members here makes IsOpen false at once, before the router has confirmed
    // anything.
    const int winnerIndex = std::exchange(winner_, -1);
    const std::shared_ptr<const RouterProtocol> winner = winnerIndex >= 0 ? protocols_[size_t(winnerIndex)] : nullptr;
    const std::optional<Pinhole> pinhole = std::exchange(pinhole_, std::nullopt);
    // Nothing was opened, so no removal is started and no entry is told.
    if (!winner && !pinhole)
        return;
    removing_ = why;
    removalTold_ = false;
    auto removal = std::make_shared<Removal>();
    removal_ = removal;
    // Reports through `removals_`, since the owner in `shared_` has just been cleared.
    Spawn<bool>(
        removals_,
        [removal, removals = removals_, winner, granted = granted_, pinhole, request = request_] {
            bool confirmed = true;
            {
                std::lock_guard turn(removals->calls);
                if (winner)
                    confirmed = winner->Remove(request, granted);
                // The call stands left of `&&`, so the pinhole is closed even when removing the
                // mapping was not confirmed.
                if (pinhole)
                    confirmed = UpnpClosePinhole(*pinhole) && confirmed;
            }
            std::lock_guard guard(removal->lock);
            removal->done = true;
            removal->ended.notify_all();
            return confirmed;
        },
        [this, removal](bool confirmed) {
            // A report may come after its timer ran out and a newer removal began; it must not end
            // the newer one.
            if (removal == removal_)
                Removed(confirmed);
        });
    removalTimer_.start(options_.removalMs);
}

void InternetOpening::Removed(bool confirmed)
{
    // The router's report and the timer both lead here; the first to come tells the entry.
    if (removalTold_)
        return;
    removalTold_ = true;
    removalTimer_.stop();
    if (removing_ != Why::Quietly)
        emit Told(routertexts::Removed(removing_ == Why::Withdrawn, confirmed, leaseEnds_));
    // `removalTold_` is already true, so this Open goes ahead instead of queueing the leave again.
    if (openAfterRemoval_)
        Open(*std::exchange(openAfterRemoval_, std::nullopt));
}

void InternetOpening::Close(int waitMs)
{
    // Dropped first, so that the end of the removal does not start a new asking during shut-down.
    openAfterRemoval_.reset();
    Withdraw(Why::Quietly);
    if (!removal_)
        return;
    // What the router has not confirmed by then ends with its lease.
    std::unique_lock guard(removal_->lock);
    // After an earlier Withdraw this waits for that removal, and returns at once if it is already
    // done.
    removal_->ended.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return removal_->done; });
}
