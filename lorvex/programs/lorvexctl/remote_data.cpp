// lorvexctl remote-data: the remote side of the simulated call on standard input and
// output. What the dialer sends through the data port comes out here, and what is written
// here reaches the dialer, byte for byte, while the call carries data (nothing moves while
// it is on hold or not connected: it waits).
#include "remote_data.h"

#include "codec.h"
#include "io.h"
#include "paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace v92::lorvex {
namespace {

// SIGINT or SIGTERM sets this flag. The loop checks it on each turn, and a poll interrupted with
// EINTR goes straight back to that check.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// This is the most either queue holds before its reading side stops, and the size of one read.
constexpr size_t kBuffer = 64 * 1024;

// Reads exactly n bytes, waiting at most timeoutMs in all.
bool readExactly(int fd, void *out, size_t n, int timeoutMs)
{
    auto *p = static_cast<uint8_t *>(out);
    // One deadline covers all the pieces, so a peer sending bytes slowly cannot stretch the wait.
    // A timeout, a poll error, end of stream or a recv error all return false.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (n > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || poll(&pfd, 1, static_cast<int>(left)) <= 0)
            return false;
        const ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

// The answer to our Hello, read to its last byte and no further: what follows is data.
bool hello(int fd, std::string &error)
{
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, uint32_t(proto::Channel::FarEnd), 0});
    if (!writeAll(fd, out, 2000)) {
        error = "the modem service does not take our greeting";
        return false;
    }
    proto::Header h{};
    // The header's length is checked against kMaxPayload before the payload is allocated.
    if (!readExactly(fd, &h, sizeof h, 2000) || h.length > proto::kMaxPayload) {
        error = "the modem service did not answer";
        return false;
    }
    std::vector<uint8_t> payload(h.length);
    if (!readExactly(fd, payload.data(), payload.size(), 2000)) {
        error = "the modem service did not answer";
        return false;
    }
    if (h.type == static_cast<uint32_t>(proto::Msg::HelloReply))
        return true;
    // An Error is read only when its payload has the struct's exact size. Its text is bounded by
    // strnlen because it may fill the field without a terminator.
    if (h.type == static_cast<uint32_t>(proto::Msg::Error) && payload.size() == sizeof(proto::Error)) {
        proto::Error e{};
        std::memcpy(&e, payload.data(), sizeof e);
        error = std::string(e.text, strnlen(e.text, sizeof e.text));
    } else {
        error = "the modem service answered something else";
    }
    return false;
}

} // namespace

std::string remoteDataUsage()
{
    return "  remote-data [--echo] [--rate BYTES]   be the far end of the simulated call: what the dialer\n"
           "                                        sends on the data port comes out on standard output,\n"
           "                                        standard input goes to the dialer (--echo: send back\n"
           "                                        what comes; --rate: at most BYTES a second); Ctrl+C ends it\n";
}

int remoteData(const std::string &socketPath, const std::vector<std::string> &args)
{
    bool echo = false;
    double rate = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--echo") {
            echo = true;
        } else if (args[i] == "--rate" && i + 1 < args.size()) {
            char *end = nullptr;
            rate = std::strtod(args[++i].c_str(), &end);
            // end must reach the end of the string, and the negated range test also rejects NaN.
            if (*end || !(rate >= 1 && rate <= 1e9)) {
                std::fprintf(stderr, "lorvexctl: --rate needs bytes a second (1 to 1000000000)\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "lorvexctl: remote-data takes --echo and --rate BYTES, not %s\n", args[i].c_str());
            return 2;
        }
    }
    std::string path = socketPath;
    if (path.empty()) {
        // With no --socket given, the default path is used, or its error is reported when there is
        // none.
        const SocketPath p = v92::lorvex::socketPath(false);
        if (p.path.empty()) {
            std::fprintf(stderr, "lorvexctl: %s\n", p.error.c_str());
            return 1;
        }
        path = p.path;
    }
    const Connected c = connectSocket(path, 2000);
    if (c.fd < 0) {
        std::fprintf(stderr, "lorvexctl: %s\n", c.message.c_str());
        return 1;
    }
    const int sock = c.fd;
    std::string error;
    if (!hello(sock, error)) {
        std::fprintf(stderr, "lorvexctl: %s\n", error.c_str());
        close(sock);
        return 1;
    }
    // A closed standard output would otherwise kill the process on write; send already passes
    // MSG_NOSIGNAL.
    std::signal(SIGPIPE, SIG_IGN);
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // The socket becomes non-blocking only after the greeting, which does its own waiting with
    // poll.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);

    std::string toService, toOut; // what waits for the socket, and for standard output
    // With --echo, standard input is never read and standard output never written; what arrives is
    // sent back.
    bool inOpen = !echo;
    const auto start = std::chrono::steady_clock::now();
    double sent = 0;
    int status = 0;
    while (!g_stop) {
        // The rate: how much may go now, and when more may.
        int wait = -1;
        size_t allowed = kBuffer;
        if (rate > 0) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Bytes read from standard input count against the rate. At rate 1000, after 0.5 s
            // with 400 sent, the budget is 100, so up to 100 bytes may be read. With a budget of
            // 0.3, the wait of 0.7 ms truncates to 0 and is raised to 1.
            const double budget = rate * seconds - sent;
            allowed = budget < 1 ? 0 : static_cast<size_t>(std::min<double>(budget, kBuffer));
            if (allowed == 0)
                wait = std::max(1, static_cast<int>((1 - budget) / rate * 1000));
        }
        // Standard input is watched only while it is open, toService has room and the rate allows
        // a byte.
        const bool wantIn = inOpen && toService.size() < kBuffer && allowed > 0;
        // A negative descriptor makes poll skip that entry. The socket is read only while toOut
        // has room, and written only while toService holds bytes.
        pollfd fds[3] = {{wantIn ? 0 : -1, POLLIN, 0},
            {sock, static_cast<short>((toOut.size() < kBuffer ? POLLIN : 0) | (toService.empty() ? 0 : POLLOUT)), 0},
            {toOut.empty() || echo ? -1 : 1, POLLOUT, 0}};
        if (poll(fds, 3, wait) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char buffer[kBuffer];
        if (fds[0].revents) {
            // The read is cut to the budget so that sent never runs ahead of the rate.
            const ssize_t n = read(0, buffer, std::min(sizeof buffer, allowed));
            if (n > 0) {
                toService.append(buffer, static_cast<size_t>(n));
                sent += static_cast<double>(n);
            } else if (n == 0 || errno != EINTR) {
                inOpen = false;
            }
        }
        if (fds[1].revents & POLLOUT) {
            const ssize_t n = send(sock, toService.data(), toService.size(), MSG_NOSIGNAL);
            if (n > 0)
                toService.erase(0, static_cast<size_t>(n));
        }
        // POLLHUP and POLLERR also lead to a recv, whose 0 or error ends the loop with a message.
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(sock, buffer, std::min(sizeof buffer, kBuffer - toOut.size()), 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                std::fprintf(stderr, "lorvexctl: the modem service closed the far end of the call\n");
                break;
            }
            if (n > 0 && echo)
                toService.append(buffer, static_cast<size_t>(n));
            else if (n > 0)
                toOut.append(buffer, static_cast<size_t>(n));
        }
        if (fds[2].revents) {
            // A partial write keeps the rest queued for the next POLLOUT.
            const ssize_t n = write(1, toOut.data(), toOut.size());
            if (n > 0) {
                toOut.erase(0, static_cast<size_t>(n));
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                status = 1; // nobody reads what the dialer sends any more
                break;
            }
        }
    }
    // Every way out of the loop leaves status 0, except a failed write to standard output.
    close(sock);
    return status;
}

} // namespace v92::lorvex
