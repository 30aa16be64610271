// Carries an ssh connection between its standard input and output and a
// TCP port, holding every chunk back for a while in each direction, as a
// network with that one-way delay would:
//   velnix_delayrelay DELAY_MS HOST PORT
// Used as ssh's ProxyCommand to measure SFTP shares with latency.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <netdb.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk
{
    Clock::time_point due;
    std::string bytes;
};

// One direction: what was read, each piece written once it is due.
struct Direction
{
    int from;
    int to;
    std::deque<Chunk> held;
    bool ended = false;
};

int connectTo(const char *host, const char *port)
{
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host, port, &hints, &found) != 0)
        return -1;
    int fd = -1;
    for (addrinfo *a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(found);
    return fd;
}

bool writeAll(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DELAY_MS HOST PORT\n", argv[0]);
        return 2;
    }
    const std::chrono::milliseconds delay(std::atoi(argv[1]));
    const int server = connectTo(argv[2], argv[3]);
    if (server < 0) {
        std::perror("connect");
        return 1;
    }
    Direction directions[] = { { 0, server, {} }, { server, 1, {} } };
    char buffer[64 * 1024];
    for (;;) {
        const Clock::time_point now = Clock::now();
        int timeoutMs = -1;
        pollfd fds[2];
        for (int i = 0; i < 2; ++i) {
            Direction &d = directions[i];
            while (!d.held.empty() && d.held.front().due <= now) {
                if (!writeAll(d.to, d.held.front().bytes))
                    return 0; // the other side went away
                d.held.pop_front();
            }
            if (d.ended && d.held.empty()) {
                if (d.to == server)
                    ::shutdown(server, SHUT_WR);
                else
                    return 0;
            }
            if (!d.held.empty()) {
                const auto wait
                        = std::chrono::ceil<std::chrono::milliseconds>(d.held.front().due - now);
                timeoutMs = timeoutMs < 0 ? int(wait.count())
                                          : std::min(timeoutMs, int(wait.count()));
            }
            fds[i] = { d.ended ? -1 : d.from, POLLIN, 0 };
        }
        if (::poll(fds, 2, timeoutMs) < 0)
            return 1;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            Direction &d = directions[i];
            const ssize_t n = ::read(d.from, buffer, sizeof buffer);
            if (n <= 0)
                d.ended = true;
            else
                d.held.push_back({ Clock::now() + delay, std::string(buffer, size_t(n)) });
        }
    }
}
