// The bot host's anchor: the limit of one core for the same work on loopback TCP, in plain C++
// on epoll with no Qt. It frames at NUL, keeps a board per match, takes "inf" with "in2",
// answers every legal move with one of its own on a free cell at random (as the computer's easy
// level does), holds X first and opens every other game, and prints a line at each game's end
// at most once a second a match, as the bot does.
#include "GameRules.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <random>
#include <string>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Match {
    int fd = -1;
    std::string in, out;
    plain::Board board = plain::Empty();
    char mine = 'X';
    bool started = false;
    int games = 0;
    std::string peer;
    std::time_t lineAt = 0;
};

void Send(Match& m, const std::string& message)
{
    m.out += message;
    m.out += '\0';
    while (!m.out.empty()) {
        const ssize_t n = ::send(m.fd, m.out.data(), m.out.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return;
        m.out.erase(0, size_t(n));
    }
}

// The move just made ended the game: a line, and the next game with X passed on.
bool Ended(Match& m)
{
    const char result = plain::Judge(m.board);
    if (!result)
        return false;
    ++m.games;
    // A game's line at most once a second a match, as the host writes them.
    const std::time_t now = std::time(nullptr);
    if (now != m.lineAt) {
        m.lineAt = now;
        char line[160];
        std::tm local{};
        localtime_r(&now, &local);
        const int n = std::snprintf(line, sizeof line, "%02d:%02d %s Партия %d: %s, счет 0:0\n", local.tm_hour,
                                    local.tm_min, m.peer.c_str(), m.games, result == 'D' ? "ничья" : "выиграл");
        if (::write(1, line, size_t(n)) < 0) {
        }
    }
    m.board = plain::Empty();
    m.mine = m.mine == 'X' ? 'O' : 'X';
    return true;
}

std::mt19937 g_random(1);

void OwnMove(Match& m)
{
    const int cell = plain::RandomFree(m.board, g_random);
    if (cell == 0)
        return;
    m.board[size_t(cell - 1)] = m.mine;
    Send(m, "HOD" + std::to_string(cell));
    if (Ended(m) && m.mine == 'X')
        OwnMove(m);
}

void Handle(Match& m, const std::string& message)
{
    if (message.compare(0, 3, "inf") == 0 && !m.started) {
        m.started = true;
        Send(m, "in2Bare");
        OwnMove(m);
    } else if ((message.compare(0, 3, "HOD") == 0 || message.compare(0, 3, "hod") == 0) && m.started
               && message.size() >= 4) {
        const int cell = message[3] - '0';
        const char theirs = m.mine == 'X' ? 'O' : 'X';
        if (cell < 1 || cell > 9 || m.board[size_t(cell - 1)] != ' ')
            return;
        m.board[size_t(cell - 1)] = theirs;
        if (Ended(m)) {
            if (m.mine == 'X')
                OwnMove(m);
            return;
        }
        OwnMove(m);
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::atoi(argv[1])));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4096) != 0)
        return 1;
    const int ep = epoll_create1(0);
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.fd = listener;
    epoll_ctl(ep, EPOLL_CTL_ADD, listener, &e);
    std::printf("listening\n");
    std::fflush(stdout);
    std::vector<Match> matches;
    std::vector<epoll_event> events(1024);
    for (;;) {
        const int n = epoll_wait(ep, events.data(), int(events.size()), -1);
        for (int k = 0; k < n; ++k) {
            const int fd = events[size_t(k)].data.fd;
            if (fd == listener) {
                sockaddr_in peer{};
                socklen_t length = sizeof peer;
                for (int c; (c = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK)) >= 0;) {
                    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                    if (size_t(c) >= matches.size())
                        matches.resize(size_t(c) + 1);
                    matches[size_t(c)] = Match{};
                    matches[size_t(c)].fd = c;
                    matches[size_t(c)].peer = "127.0.0.1:" + std::to_string(ntohs(peer.sin_port));
                    epoll_event ce{};
                    ce.events = EPOLLIN;
                    ce.data.fd = c;
                    epoll_ctl(ep, EPOLL_CTL_ADD, c, &ce);
                }
                continue;
            }
            Match& m = matches[size_t(fd)];
            char buffer[4096];
            const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::close(fd);
                    m.fd = -1;
                }
                continue;
            }
            m.in.append(buffer, size_t(got));
            size_t start = 0;
            for (size_t end; (end = m.in.find('\0', start)) != std::string::npos; start = end + 1)
                Handle(m, m.in.substr(start, end - start));
            m.in.erase(0, start);
        }
    }
}
