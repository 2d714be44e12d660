// The data port's relay beside its floor, in one run: the same transfer through lorvexd's
// relay (a dialer's pseudo-terminal to the far end of the simulated call) and through a plain
// pseudo-terminal-to-pseudo-terminal copy by socat. Counters: throughput (MB/s), the round
// trip of one byte there and back (median, microseconds) and the copying process's CPU time
// per MB (milliseconds). Measured, never asserted.
#include "codec.h"
#include "io.h"

#include "processes.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using v92::lorvex::proto::Channel;
using v92::lorvex::proto::Hello;
using v92::lorvex::proto::Msg;

// A path that a starting program makes: there within a few seconds, or never.
bool waitFor(const std::string &path)
{
    return v92::lorvex::proc::waitUntil([&] { return std::filesystem::exists(path); }, 5s);
}

int openRaw(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

bool readUntil(int fd, const std::string &text)
{
    std::string got;
    while (got.find(text) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0)
            return false;
        char b[256];
        const ssize_t n = read(fd, b, sizeof b);
        if (n <= 0)
            return false;
        got.append(b, static_cast<size_t>(n));
    }
    return true;
}

// Two ends of a copy and the process copying between them.
struct Path {
    std::string dir;
    pid_t copier = -1;
    int in = -1, out = -1; // the bench writes `in` and reads `out` (and the other way for the round trip)
    ~Path()
    {
        if (in >= 0)
            close(in);
        if (out >= 0)
            close(out);
        v92::lorvex::proc::stopProcess(copier, SIGTERM);
        std::filesystem::remove_all(dir);
    }
};

std::string tempDir()
{
    char tmpl[] = "/tmp/lorvex-relay-bench-XXXXXX";
    return mkdtemp(tmpl);
}

bool relayPath(Path &p)
{
    p.dir = tempDir();
    const std::string socket = p.dir + "/s.sock", port = p.dir + "/modem";
    p.copier = v92::lorvex::proc::spawn(
        {LORVEXD_PATH, "--quiet", "--socket", socket, "--data-port", port, "--time-scale", "0.001"});
    if (!waitFor(socket) || !waitFor(port))
        return false;
    p.in = openRaw(port);
    if (write(p.in, "ATD1\r", 5) != 5 || !readUntil(p.in, "CONNECT 48000\r\n"))
        return false;
    // The far end, straight from the service's socket.
    p.out = v92::lorvex::connectTo(socket);
    std::vector<uint8_t> hello;
    v92::lorvex::proto::appendFrame(
        hello, Msg::Hello, Hello{v92::lorvex::proto::kVersion, uint32_t(Channel::FarEnd), 0});
    if (!v92::lorvex::writeAll(p.out, hello, 2000))
        return false;
    uint8_t reply[sizeof(v92::lorvex::proto::Header) + sizeof(v92::lorvex::proto::HelloReply)];
    return recv(p.out, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply);
}

bool floorPath(Path &p)
{
    p.dir = tempDir();
    const std::string a = p.dir + "/a", b = p.dir + "/b";
    p.copier =
        v92::lorvex::proc::spawn({"/usr/bin/socat", "PTY,link=" + a + ",raw,echo=0", "PTY,link=" + b + ",raw,echo=0"});
    if (!waitFor(a) || !waitFor(b))
        return false;
    std::this_thread::sleep_for(100ms);
    p.in = openRaw(a);
    p.out = openRaw(b);
    return p.in >= 0 && p.out >= 0;
}

// Sends `total` bytes into `in` from a thread while reading them from `out`.
void transfer(int in, int out, size_t total)
{
    std::thread writer([&] {
        std::string chunk(16384, 'x');
        for (size_t sent = 0; sent < total;) {
            const ssize_t n = write(in, chunk.data(), std::min(chunk.size(), total - sent));
            if (n <= 0)
                return;
            sent += static_cast<size_t>(n);
        }
    });
    std::vector<char> buffer(65536);
    for (size_t got = 0; got < total;) {
        const ssize_t n = read(out, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    writer.join();
}

double roundTripUs(int a, int b)
{
    std::vector<double> us;
    char byte = 'p';
    for (int i = 0; i < 200; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (write(a, &byte, 1) != 1 || read(b, &byte, 1) != 1 || write(b, &byte, 1) != 1 || read(a, &byte, 1) != 1)
            return -1;
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    return us[us.size() / 2];
}

void run(benchmark::State &state, bool (*setUp)(Path &))
{
    Path p;
    if (!setUp(p)) {
        state.SkipWithError("the path could not be set up (is socat installed?)");
        return;
    }
    constexpr size_t kTotal = 8 << 20;
    const double cpuBefore = v92::lorvex::proc::cpuSeconds(p.copier);
    double seconds = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        transfer(p.in, p.out, kTotal);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        bytes += kTotal;
    }
    const double mb = static_cast<double>(bytes) / 1e6;
    state.counters["MB_per_s"] = mb / seconds;
    state.counters["cpu_ms_per_MB"] = (v92::lorvex::proc::cpuSeconds(p.copier) - cpuBefore) * 1000 / mb;
    state.counters["round_trip_us"] = roundTripUs(p.in, p.out);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_DataRelay(benchmark::State &state) { run(state, relayPath); }
void BM_PtyCopyFloor(benchmark::State &state) { run(state, floorPath); }

BENCHMARK(BM_PtyCopyFloor)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_DataRelay)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
