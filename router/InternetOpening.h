#pragma once
#include "router/MappingOutcome.h"
#include "router/RouterProtocol.h"
#include "router/UpnpClient.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Asks the home router, with the user's leave, to let guests from the internet reach this
// machine's port: by each of its protocols at once (NAT-PMP, UPnP), each with a deadline of its
// own, keeping the first mapping granted. The mapping carries a lease, renewed before it ends and removed when
// the opening is withdrawn, so that a crash leaves it no longer than the lease. Where the
// machine has a stable global IPv6 address, the router's IPv6 firewall is asked to open for it
// too. What the user should know is told once each, as entries for the
// window's log or the computer's report. The routers are asked,
// renewed and told to remove on threads of their own: nothing here waits on the caller's
// thread but Close, which shut-down calls, for at most its wait.
class InternetOpening : public QObject {
    Q_OBJECT
public:
    // A leave for whichever router the machine meets first: it is bound to that one.
    static QString AnyRouter() { return QStringLiteral("*"); }

    struct Options {
        uint16_t port = 2100;
        uint32_t leaseSeconds = 3600;
        QString description = QStringLiteral("Vihtol");
        int upnpDiscoveryMs = 2000;
        int natPmpDeadlineMs = 2000;
        // How long the router is given to confirm a removal before the lease is told instead.
        int removalMs = 3000;
    };
    // Why a mapping goes, which its entry says.
    enum class Why {
        Withdrawn,  // the user withdrew the leave
        PortTaken,  // another program took the port while a match played
        Quietly     // a new leave replaces it, or the window closes: nothing told
    };

    explicit InternetOpening(const Options& options, QObject* parent = nullptr);
    ~InternetOpening() override;

    // Asks the router, where `leave` names the router of this network (its hardware address)
    // or is AnyRouter(). Once; again only after Withdraw. While a removal is under way, asks
    // once it has ended, so that the router does not take the removal for the new mapping's.
    void Open(const QString& leave);
    // Stops asking and has the router remove what it opened, returning at once; the entry for
    // `why` is told when the router has confirmed, or when it has not in time, with when the
    // lease ends the mapping by itself.
    void Withdraw(Why why);
    // Shut-down: withdraws quietly and waits at most `waitMs` for the router's removal.
    void Close(int waitMs = 1000);
    bool IsAsking() const { return asking_; }
    // A mapping or an IPv6 pinhole stands, which withdrawing removes.
    bool IsOpen() const { return winner_ >= 0 || pinhole_.has_value(); }

signals:
    // An entry for the user: the window logs it, the computer reports it.
    void Told(const QString& entry);
    // The leave given for any router now names this one: kept for the next start.
    void LeaveBound(const QString& router);

private:
    struct Shared;
    struct Removal;

    // Runs `work` on a thread of its own; `done` gets its result here, while `shared` still
    // names this object.
    template <class Result>
    static void Spawn(const std::shared_ptr<Shared>& shared, std::function<Result()> work,
                      std::function<void(Result)> done);

    void Identified(const QString& hardwareAddress, bool found);
    void Answered(int protocol, const MappingOutcome& outcome);
    void Verdict();
    void Renew();
    void Granted(uint32_t lease);
    void Removed(bool confirmed);

    Options options_;
    MappingRequest request_;
    // The protocols asked, in the order their equal outcomes are told; a new one is a line in
    // the constructor.
    std::vector<std::shared_ptr<const RouterProtocol>> protocols_;
    std::shared_ptr<Shared> shared_;    // the asking under way, and its renewals
    std::shared_ptr<Shared> removals_;  // the removals' reports, for as long as this lives
    std::shared_ptr<Removal> removal_;  // the last removal asked for
    QString leave_;
    bool asking_ = false;
    bool told_ = false;                                   // the verdict has been told
    std::vector<std::optional<MappingOutcome>> answers_;  // each protocol's no, as it came
    int winner_ = -1;                                     // the protocol whose mapping stands
    MappingOutcome granted_;
    std::optional<Pinhole> pinhole_;
    QDateTime leaseEnds_;  // invalid for a mapping without an end
    Why removing_ = Why::Quietly;
    bool removalTold_ = true;
    std::optional<QString> openAfterRemoval_;
    QTimer verdictTimer_;
    QTimer renewTimer_;
    QTimer removalTimer_;
};
