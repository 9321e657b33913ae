#pragma once
#include <thread>
#include <vector>

// Listening sockets that several worker processes accept on, watched by a thread of its own
// that blocks in epoll_wait. Only such a waiter takes part in EPOLLEXCLUSIVE's choice: an epoll
// set that an event loop polls is woken for every connection, in every worker. So a new
// connection wakes one worker's thread, which says so on Ready() and waits until Taken().
// The thread shares nothing with the worker but descriptors.
class SharedListenerWatch {
public:
    explicit SharedListenerWatch(const std::vector<int>& listeners);
    ~SharedListenerWatch();  // the thread ends before the sockets may close
    SharedListenerWatch(const SharedListenerWatch&) = delete;
    SharedListenerWatch& operator=(const SharedListenerWatch&) = delete;

    // Readable while connections wait for this worker.
    int Ready() const { return ready_; }
    // The worker has taken what it would: the thread clears Ready() and watches again.
    void Taken();

private:
    void Watch();
    void WatchListeners();

    std::vector<int> listeners_;

    int epoll_ = -1;
    int ready_ = -1;  // eventfd: connections wait
    int taken_ = -1;  // eventfd: the worker has been
    int stop_ = -1;   // eventfd: the thread ends
    std::thread thread_;
};
