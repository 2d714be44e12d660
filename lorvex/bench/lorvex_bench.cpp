// How fast the modem interface is over its socket: the round trip of one ModemMonitor
// call, and the time from a line command (as lorvexctl sends it) to the program's callback.
// Both report the median and the 99th percentile in microseconds as counters.
#include "io.h"
#include "line_client.h"
#include "round_trip_goal.h"
#include "server.h"

#include <lorvex.h>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A service in this process, on a socket in a temporary folder.
struct Service {
    std::string dir;
    v92::lorvex::MemoryProfileStore store;
    std::unique_ptr<v92::lorvex::Server> server;
    std::thread thread;

    Service()
    {
        char tmpl[] = "/tmp/lorvex-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        const std::string socket = dir + "/modem.sock";
        setenv("LORVEX_SOCKET", socket.c_str(), 1);
        v92::lorvex::ServerOptions o;
        o.socketPath = socket;
        o.seed = 1;
        server = std::make_unique<v92::lorvex::Server>(std::move(o), store);
        std::string error;
        if (!server->start(error))
            std::abort();
        thread = std::thread([this] { server->run(); });
    }
    ~Service()
    {
        server->stop();
        thread.join();
        server.reset();
        std::filesystem::remove_all(dir);
    }
};

void reportPercentiles(benchmark::State &state, std::vector<double> &us)
{
    if (us.empty())
        return;
    std::sort(us.begin(), us.end());
    state.counters["median_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
}

// The round trip beside state.range(0) idle connections (each said hello, then nothing). The
// service watches its connections with a kept epoll set, so 3000 idle ones should cost a round
// trip nothing worth noticing: the goal is a median within twice the one with none.
void BM_ModemMonitorRoundTrip(benchmark::State &state)
{
    Service service;
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    std::vector<int> idle;
    for (int64_t i = 0; i < state.range(0); ++i) {
        const int fd = v92::lorvex::connectTo(service.dir + "/modem.sock");
        if (fd < 0) {
            state.SkipWithError("cannot open the idle connections");
            break;
        }
        std::vector<uint8_t> hello;
        v92::lorvex::proto::appendFrame(
            hello, v92::lorvex::proto::Msg::Hello, v92::lorvex::proto::Hello{v92::lorvex::proto::kVersion, 3, 0});
        v92::lorvex::writeAll(fd, hello, 1000);
        idle.push_back(fd);
    }
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), nullptr);
    int32_t value = 0;
    MODEM_OUT_DESC out{&value};
    uint32_t length = 0;
    std::vector<double> us;
    us.reserve(1 << 20);
    for (auto _ : state) {
        const int64_t t0 = nowNs();
        const int32_t ok = ModemMonitor(h, 105, nullptr, 0, &out, 8, &length);
        us.push_back(static_cast<double>(nowNs() - t0) / 1000.0);
        benchmark::DoNotOptimize(ok);
    }
    ModemClose(h);
    for (int fd : idle)
        close(fd);
    reportPercentiles(state, us);
}
BENCHMARK(BM_ModemMonitorRoundTrip)->Arg(0)->Arg(3000)->Unit(benchmark::kMicrosecond);

std::atomic<int64_t> g_eventAt{0};
std::atomic<uint32_t> g_events{0};

void onEvent(uint32_t, uint32_t, const MODEM_EVENT_RECORD *)
{
    g_eventAt.store(nowNs());
    g_events.fetch_add(1);
    g_events.notify_all();
}

void BM_LineCommandToCallback(benchmark::State &state)
{
    Service service;
    const MODEM_HANDLE h = ModemOpen(ModemEnum(), onEvent);
    MODEM_TRAP_RECORD record{};
    ModemSetTrap(h, 109, 1, &record);
    v92::lorvex::LineClient line;
    std::string error;
    if (!line.connect("", error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> us;
    us.reserve(1 << 20);
    bool open = false;
    for (auto _ : state) {
        v92::lorvex::proto::Line req{};
        req.command = static_cast<uint32_t>(
            open ? v92::lorvex::proto::LineCmd::PortClose : v92::lorvex::proto::LineCmd::PortOpen);
        open = !open;
        const uint32_t before = g_events.load();
        const int64_t t0 = nowNs();
        line.send(req, error);
        g_events.wait(before); // returns once the callback has run
        us.push_back(static_cast<double>(g_eventAt.load() - t0) / 1000.0);
    }
    ModemSetTrap(h, 109, 0, &record);
    ModemClose(h);
    reportPercentiles(state, us);
}
BENCHMARK(BM_LineCommandToCallback)->Unit(benchmark::kMicrosecond);

} // namespace

// lorvex_bench [benchmark flags] [--rounds N]: the benchmarks, then the round trip beside its goal.
int main(int argc, char **argv)
{
    if (argc == 5 && std::string(argv[1]) == "--round-trip-client")
        return v92::lorvex::bench::roundTripClient(argv[2], argv[3], std::atoi(argv[4]));
    int rounds = 7;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--rounds") {
            rounds = std::max(1, std::atoi(argv[i + 1]));
            std::copy(argv + i + 2, argv + argc, argv + i);
            argc -= 2;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Service service;
    v92::lorvex::bench::reportRoundTripGoal(service.dir + "/modem.sock", rounds);
    return 0;
}
