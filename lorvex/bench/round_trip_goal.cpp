/*
 * Measures the service's round trip against a bare UNIX-socket echo that sends back the same
 * request bytes. reportRoundTripGoal starts an Echo thread on a socket beside the service's, then
 * in each round times one and then ten clients against each side, alternating which side goes
 * first. Each client is this same executable, spawned by startClient: it connects, writes "ready",
 * waits for a go byte on stdin, makes kRoundTripsPerClient round trips and writes their median in
 * nanoseconds. The parent takes the median of the clients' medians, and the table shows the median
 * over rounds of each round's service/echo ratio beside kGoal.
 */
#include "round_trip_goal.h"

#include "codec.h"
#include "io.h"

#include <lorvex.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace v92::lorvex::bench {
namespace {

// The table marks a ratio at or below this "met": a 23 us service against a 20 us echo gives 1.15,
// met.
constexpr double kGoal = 1.15;
constexpr int kRoundTripsPerClient = 20000;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sorts a copy, so callers keep their order; an even count gives the upper middle ({1,2,3,4} gives
// 3), and empty gives 0, which reportRoundTripGoal reads as no figure.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A modem query's request as bytes: what the echo client sends and gets back.
std::vector<uint8_t> queryBytes()
{
    // Built the same way each call, so every echo round trip sends identical bytes and waits for
    // exactly as many back.
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Monitor, proto::Monitor{1, 105, 0, 0, 4});
    return out;
}

// An echo as bare as the service's loop can be: one thread, a kept epoll set, a read and a write.
class Echo {
public:
    // The pipe wake_ exists so the destructor can stop serve, which otherwise blocks in epoll_wait
    // with no timeout.
    explicit Echo(std::string path) : path_(std::move(path))
    {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ::bind(listener_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
        ::listen(listener_, 64);
        ::pipe2(wake_, O_CLOEXEC);
        thread_ = std::thread([this] { serve(); });
    }
    ~Echo()
    {
        // One byte on the pipe makes serve return; the join must come before closing, since serve
        // uses listener_ and wake_[0] until then.
        [[maybe_unused]] const auto n = ::write(wake_[1], "x", 1);
        thread_.join();
        for (int fd : {listener_, wake_[0], wake_[1]})
            ::close(fd);
        ::unlink(path_.c_str());
    }

private:
    void serve()
    {
        // One epoll set for the thread's life; each readable peer gets one nonblocking recv and
        // the same bytes sent back, with no framing.
        const int ep = epoll_create1(EPOLL_CLOEXEC);
        for (int fd : {wake_[0], listener_}) {
            epoll_event ev{EPOLLIN, {}};
            ev.data.fd = fd;
            epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev);
        }
        std::vector<int> peers;
        for (;;) {
            epoll_event events[64];
            const int n = epoll_wait(ep, events, 64, -1);
            for (int i = 0; i < n; ++i) {
                const int fd = events[i].data.fd;
                if (fd == wake_[0]) {
                    for (int p : peers)
                        ::close(p);
                    ::close(ep);
                    return;
                }
                if (fd == listener_) {
                    // Nonblocking, so neither recv nor send can stall the single thread; kept in
                    // peers so shutdown closes it.
                    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (peer < 0)
                        continue;
                    epoll_event ev{EPOLLIN, {}};
                    ev.data.fd = peer;
                    epoll_ctl(ep, EPOLL_CTL_ADD, peer, &ev);
                    peers.push_back(peer);
                    continue;
                }
                char buffer[4096];
                const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
                // End of stream or error: the peer leaves the set, but its descriptor is closed
                // only when serve returns.
                if (got <= 0) {
                    epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
                    continue;
                }
                [[maybe_unused]] const auto sent =
                    ::send(fd, buffer, static_cast<size_t>(got), MSG_NOSIGNAL | MSG_DONTWAIT);
            }
        }
    }

    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

// pid is -1 when the spawn failed; toChild writes the child's stdin, fromChild reads its stdout.
struct Client {
    pid_t pid = -1;
    int toChild = -1, fromChild = -1;
};

Client startClient(const std::string &kind, const std::string &socket)
{
    // in becomes the child's stdin and out its stdout; close-on-exec keeps other children from
    // inheriting them, while dup2 gives the child copies without that flag.
    int in[2], out[2];
    Client c;
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return c;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string count = std::to_string(kRoundTripsPerClient);
    std::vector<std::string> args = {self, "--round-trip-client", kind, socket, count};
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // The child inherits this through environ, so a "service" client's ModemOpen finds the socket
    // under test.
    setenv("LORVEX_SOCKET", socket.c_str(), 1);
    if (posix_spawn(&c.pid, self.c_str(), &actions, nullptr, argv.data(), environ) != 0)
        c.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // With the child's ends closed here, readAll on fromChild sees end of file once the child
    // exits.
    c.toChild = in[1];
    c.fromChild = out[0];
    return c;
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    return text;
}

// The median round trip in microseconds of `clients` processes at once (the median of theirs).
double roundTripUs(const std::string &kind, const std::string &socket, int clients)
{
    std::vector<Client> running;
    for (int i = 0; i < clients; ++i)
        running.push_back(startClient(kind, socket));
    // Reading all six bytes of "ready\n" from every client first means each has connected before
    // timing begins; a failed client only gets a warning.
    for (Client &c : running) {
        char ready[6] = {};
        if (c.pid < 0 || ::read(c.fromChild, ready, sizeof ready) != static_cast<ssize_t>(sizeof ready))
            std::fprintf(stderr, "lorvex_bench: a %s client did not start\n", kind.c_str());
    }
    // The go byte goes out only after every client said ready, so all run their round trips at the
    // same time.
    for (Client &c : running)
        [[maybe_unused]] const auto n = ::write(c.toChild, "g", 1);
    std::vector<double> medians;
    for (Client &c : running) {
        const std::string text = readAll(c.fromChild);
        // A client that failed writes nothing and is left out; "12345.000000\n" becomes 12.345 us.
        if (!text.empty())
            medians.push_back(std::strtod(text.c_str(), nullptr) / 1000.0);
        ::close(c.toChild);
        ::close(c.fromChild);
        int status = 0;
        waitpid(c.pid, &status, 0);
    }
    return median(medians);
}

} // namespace

int roundTripClient(const std::string &kind, const std::string &socket, int count)
{
    // Any kind other than "echo" goes through the library, as the service case.
    const bool echo = kind == "echo";
    int fd = -1;
    MODEM_HANDLE h = 0;
    if (echo)
        fd = connectTo(socket);
    else
        h = ModemOpen(ModemEnum(), nullptr);
    if ((echo && fd < 0) || (!echo && h == 0))
        return 1;
    // The handshake roundTripUs waits for; timing starts only after the parent's byte arrives.
    [[maybe_unused]] auto n = ::write(1, "ready\n", 6);
    char go = 0;
    if (::read(0, &go, 1) != 1)
        return 1;
    const std::vector<uint8_t> query = queryBytes();
    std::vector<double> ns;
    ns.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int64_t t0 = nowNs();
        if (echo) {
            uint8_t reply[64];
            size_t got = 0;
            if (::send(fd, query.data(), query.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(query.size()))
                return 1;
            // The echo may return the request in pieces, so reading goes on until as many bytes
            // came back as went out.
            while (got < query.size()) {
                const ssize_t r = ::recv(fd, reply + got, sizeof reply - got, 0);
                if (r <= 0)
                    return 1;
                got += static_cast<size_t>(r);
            }
        } else {
            int32_t value = 0;
            MODEM_OUT_DESC out{&value};
            uint32_t length = 0;
            // Only result 1 counts; any failure ends the client with 1 and no median line, so
            // roundTripUs leaves it out.
            if (ModemMonitor(h, 105, nullptr, 0, &out, 8, &length) != 1)
                return 1;
        }
        ns.push_back(static_cast<double>(nowNs() - t0));
    }
    // Written as text in nanoseconds; roundTripUs parses it with strtod.
    const std::string text = std::to_string(median(ns)) + "\n";
    n = ::write(1, text.data(), text.size());
    if (h)
        ModemClose(h);
    return 0;
}

void reportRoundTripGoal(const std::string &service, int rounds)
{
    // The echo's socket sits in the service socket's folder, so both are cleaned up together.
    const std::string echoPath = std::filesystem::path(service).parent_path() / "echo.sock";
    Echo echo(echoPath);
    std::vector<double> ratio[2], serviceUs[2], echoUs[2];
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < 2; ++i) {
            // Index 0 collects the one-client figures and index 1 the ten-client ones.
            const int clients = i == 0 ? 1 : 10;
            // Alternating which goes first, so both meet the same machine.
            double s, e;
            if (round % 2 == 0) {
                s = roundTripUs("service", service, clients);
                e = roundTripUs("echo", echoPath, clients);
            } else {
                e = roundTripUs("echo", echoPath, clients);
                s = roundTripUs("service", service, clients);
            }
            serviceUs[i].push_back(s);
            echoUs[i].push_back(e);
            // A ratio only when the echo gave a figure: 24 us against 20 us adds 1.2.
            if (e > 0)
                ratio[i].push_back(s / e);
        }
    }
    std::printf("\nThe service's round trip (ModemMonitor of the hold state) beside a bare UNIX-socket echo of the "
                "same request, %d interleaved rounds of %d round trips a client, medians:\n",
        rounds, kRoundTripsPerClient);
    std::printf("%-34s %9s %9s %7s  %s\n", "", "service", "echo", "ratio", "goal");
    for (int i = 0; i < 2; ++i) {
        // The median of per-round ratios, so it can differ from the service column divided by the
        // echo column.
        const double r = median(ratio[i]);
        std::printf("%-34s %9.2f %9.2f %7.2f  <= %.2f %s\n",
            i == 0 ? "round trip, 1 client, us" : "round trip, 10 clients, us", median(serviceUs[i]), median(echoUs[i]),
            r, kGoal, r <= kGoal ? "met" : "OVER");
    }
}

} // namespace v92::lorvex::bench
