#pragma once
#include <QObject>

class QSocketNotifier;

// Hands SIGTERM, SIGHUP and SIGINT (log-off, shut-down, Ctrl+C) to the event loop through a
// self-pipe: the signal handler only writes a byte, and Received() is raised from the loop.
class SystemSignals : public QObject {
    Q_OBJECT
public:
    explicit SystemSignals(QObject* parent = nullptr);
    ~SystemSignals() override;

signals:
    void Received(int signal);

private:
    QSocketNotifier* notifier_ = nullptr;
};
