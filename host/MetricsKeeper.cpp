#include "host/MetricsKeeper.h"
#include "computer/BotReport.h"
#include "host/KeeperProcess.h"
#include "host/MetricsText.h"

#include <QString>
#include <csignal>
#include <cstring>
#include <microhttpd.h>
#include <unistd.h>

namespace {

struct Served {
    const HostShared* shared;
    int workers;
};

MHD_Result Answer(MHD_Connection* connection, unsigned int status, const QByteArray& body, const char* type)
{
    MHD_Response* response = MHD_create_response_from_buffer(size_t(body.size()), const_cast<char*>(body.constData()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (!response)
        return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

MHD_Result Request(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*, const char*,
                   size_t* uploadSize, void**)
{
    const auto* served = static_cast<const Served*>(cls);
    if (*uploadSize != 0) {
        *uploadSize = 0;  // a body is not for us: dropped, and answered below
        return MHD_YES;
    }
    if (std::strcmp(url, "/metrics") != 0)
        return Answer(connection, MHD_HTTP_NOT_FOUND, "not found\n", "text/plain; charset=utf-8");
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
        return Answer(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET only\n", "text/plain; charset=utf-8");
    return Answer(connection, MHD_HTTP_OK, MetricsText(*served->shared, served->workers),
                  "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

pid_t StartMetricsKeeper(int listener, const HostShared* shared, int workers, BotReport& report,
                         const std::vector<int>& others)
{
    if (const pid_t pid = ForkKeeper(others, report, QStringLiteral("процесс для метрик не запускается")); pid != 0)
        return pid;
    sigset_t stop;
    sigemptyset(&stop);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        sigaddset(&stop, s);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);  // the server's thread inherits it: the signals come here
    Served served{shared, workers};
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_USE_ITC, 0, nullptr, nullptr, &Request, &served,
        MHD_OPTION_LISTEN_SOCKET, listener, MHD_OPTION_CONNECTION_LIMIT, 16u, MHD_OPTION_PER_IP_CONNECTION_LIMIT, 2u,
        MHD_OPTION_CONNECTION_TIMEOUT, 5u, MHD_OPTION_CONNECTION_MEMORY_LIMIT, size_t(32 * 1024), MHD_OPTION_END);
    if (!daemon) {
        report.Failure(QStringLiteral("метрики не обслуживаются: libmicrohttpd не запустился"));
        _exit(1);
    }
    int signal = 0;
    sigwait(&stop, &signal);
    // The listener is given back first: stopping with it would shut it down, and a socket
    // handed in by systemd is shared with the service manager, which hands it to the next
    // process after a restart.
    MHD_quiesce_daemon(daemon);
    MHD_stop_daemon(daemon);
    _exit(0);
}
