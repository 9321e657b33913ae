#pragma once
#include "router/MappingOutcome.h"
#include "router/UpnpClient.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

// Asks the home router, with the user's leave, to let guests from the internet reach this
// machine's port: by NAT-PMP and UPnP at once, each with a deadline of its own, keeping the
// first mapping granted. The mapping carries a lease, renewed before it ends and removed on
// Close, so that a crash leaves it no longer than the lease. Where the machine has a stable
// global IPv6 address, the router's IPv6 firewall is asked to open for it too. What the user
// should know is told once each, as log entries. Nothing here blocks the caller's thread but
// Close, for at most its wait: the routers are asked on threads of their own.
class RouterOpening : public QObject {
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
    };
    explicit RouterOpening(const Options& options, QObject* parent = nullptr);
    ~RouterOpening() override;

    // Asks the router, where `leave` names the router of this network (its hardware address)
    // or is AnyRouter(). Once; again only after Close.
    void Open(const QString& leave);
    // Removes what the router opened, waiting at most `waitMs` for it.
    void Close(int waitMs = 1000);
    bool IsOpen() const { return winner_ != Protocol::None; }

signals:
    // A log entry.
    void Told(const QString& entry);
    // The leave given for any router now names this one: kept for the next start.
    void LeaveBound(const QString& router);

private:
    enum class Protocol { None, NatPmp, Upnp };
    struct Shared;

    // Runs `work` on a thread of its own; `done` gets its result here, unless this has gone.
    template <class Result> void Spawn(std::function<Result()> work, std::function<void(Result)> done);

    void Identified(const QString& hardwareAddress, bool found);
    void Answered(Protocol protocol, const MappingOutcome& outcome);
    void Verdict();
    void Renew();

    Options options_;
    std::shared_ptr<Shared> shared_;
    QString leave_;
    bool asking_ = false;
    bool told_ = false;  // the verdict has been told
    std::optional<MappingOutcome> natPmp_, upnp_;
    Protocol winner_ = Protocol::None;
    MappingOutcome granted_;
    std::optional<Pinhole> pinhole_;
    QTimer verdictTimer_;
    QTimer renewTimer_;
};
