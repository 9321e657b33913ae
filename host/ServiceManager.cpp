/*
 * Takes over the sockets a service manager left open in this process and sends it state messages,
 * with the environment as the only input. HandedSockets pairs each descriptor with its name by
 * position, sorts it by that name and then clears the variables, so a second call finds nothing.
 * NotifyServiceManager stands apart from it: it reads its own variable at each call and opens a
 * socket for one message.
 */
#include "host/ServiceManager.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
constexpr int kFirstHandedFd = 3;

bool WholeNumber(const char* text, unsigned long long* value)
{
    if (!text || !*text)
        return false;
    char* end = nullptr;
    errno = 0;
    *value = std::strtoull(text, &end, 10);
    // The whole text must be the number: for "12a" `end` stops at the "a", and a value too large
    // sets errno.
    return errno == 0 && *end == '\0';
}
}  // namespace

bool IsGameSocketName(std::string_view name)
{
    return name.empty() || name == "unknown" || name == "game" || name == "vihtol-bot.socket";
}

std::vector<int> HandedSockets(std::vector<std::string>* others, std::vector<int>* metrics)
{
    std::vector<int> fds;
    // One name a descriptor, separated by colons, where the manager names them.
    std::vector<std::string> names;
    if (const char* list = std::getenv("LISTEN_FDNAMES")) {
        std::string all(list);
        // Empty names are kept, so that positions still match descriptors: "game::metrics" gives
        // three names, and descriptor 5 is the metrics one.
        for (size_t at = 0;;) {
            const size_t colon = all.find(':', at);
            names.push_back(all.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
            if (colon == std::string::npos)
                break;
            at = colon + 1;
        }
    }
    unsigned long long pid = 0, count = 0;
    // The variables are meant for the process the manager started, not for one it outlived.
    if (WholeNumber(std::getenv("LISTEN_PID"), &pid) && pid == static_cast<unsigned long long>(getpid())
        && WholeNumber(std::getenv("LISTEN_FDS"), &count) && count < 1024) {
        // The bound on `count` above keeps this conversion to int within range.
        for (int fd = kFirstHandedFd; fd < kFirstHandedFd + int(count); ++fd) {
            const size_t index = size_t(fd - kFirstHandedFd);
            if (index < names.size() && names[index] == "metrics" && metrics) {
                fcntl(fd, F_SETFD, FD_CLOEXEC);
                metrics->push_back(fd);
                continue;
            }
            // A descriptor beyond the end of the names is taken for the game's. One named
            // "metrics" gets here only when the caller gave no `metrics`, and is closed like the
            // other strangers.
            if (index < names.size() && !IsGameSocketName(names[index])) {
                close(fd);
                if (others)
                    others->push_back(names[index]);
                continue;
            }
            int type = 0, listening = 0;
            socklen_t length = sizeof type;
            socklen_t length2 = sizeof listening;
            // Only a listening stream socket is ours to accept on; anything else stays untouched.
            if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM
                || getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length2) != 0 || !listening)
                continue;
            fcntl(fd, F_SETFD, FD_CLOEXEC);
            // The flags are read first, so that adding O_NONBLOCK drops none of those already set.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fds.push_back(fd);
        }
    }
    // Removed even when LISTEN_PID named another process.
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    return fds;
}

void NotifyServiceManager(const char* state)
{
    const char* path = std::getenv("NOTIFY_SOCKET");
    if (!path || (path[0] != '/' && path[0] != '@'))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t length = std::strlen(path);
    // A path that fills sun_path is refused too, which leaves a zero after the longest one
    // accepted.
    if (length >= sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path, path, length);
    if (address.sun_path[0] == '@')
        address.sun_path[0] = '\0';  // an abstract socket
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    // The length covers just the name: in an abstract address trailing zeros would count as part
    // of it. The result is not looked at, so a message that cannot be sent is dropped silently.
    sendto(fd, state, std::strlen(state), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address),
           socklen_t(offsetof(sockaddr_un, sun_path) + length));
    close(fd);
}
