// What lorvexd costs while nothing happens: lorvexd --device on our emulator's
// pseudo-terminal, the port open and the modem ready, watched for a few seconds. Reports
// lorvexd's wake-ups (context switches of all its threads) and CPU time per second, with
// the emulator's lines file (waited for with inotify) and without it (a port whose lines
// cannot be read, so nothing is looked at). A figure to read, never asserted.
#include "processes.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace v92::lorvex;

// Context switches of every thread of `pid` so far: each is a wake-up or a preemption.
unsigned long long switches(pid_t pid)
{
    unsigned long long total = 0;
    for (const auto &task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
        std::ifstream in(task.path() / "status");
        std::string key;
        unsigned long long value = 0;
        while (in >> key) {
            if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
                in >> value;
                total += value;
            }
        }
    }
    return total;
}

void measure(const fs::path &bin, const std::string &label, bool linesFile, int seconds)
{
    char tmpl[] = "/tmp/lorvex-idle-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const pid_t emulator = proc::spawn({(bin / "lorvexemu").string(), "--lines", dir + "/lines", "--link",
                                           dir + "/modem", "--transcript", dir + "/transcript"},
        dir + "/lorvexemu.out");
    proc::waitUntil([&] { return fs::exists(dir + "/modem"); });
    std::vector<std::string> args{
        (bin / "lorvexd").string(), "--socket", dir + "/modem.sock", "--device", dir + "/modem", "--lock-dir", dir};
    if (linesFile)
        args.insert(args.end(), {"--modem-lines", dir + "/lines"});
    const pid_t daemon = proc::spawn(args, dir + "/lorvexd.log");
    const bool ready =
        proc::waitUntil([&] { return proc::readFile(dir + "/lorvexd.log").find("modem: ready") != std::string::npos; });
    if (ready) {
        const unsigned long long s0 = switches(daemon);
        const double c0 = proc::cpuSeconds(daemon);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const unsigned long long s1 = switches(daemon);
        const double c1 = proc::cpuSeconds(daemon);
        std::printf("%-40s %8.1f wake-ups/s %10.3f ms CPU/s\n", label.c_str(), static_cast<double>(s1 - s0) / seconds,
            (c1 - c0) * 1000.0 / seconds);
    } else {
        std::printf(
            "%-40s lorvexd did not get ready:\n%s\n", label.c_str(), proc::readFile(dir + "/lorvexd.log").c_str());
    }
    proc::stopProcess(daemon, SIGTERM);
    proc::stopProcess(emulator, SIGTERM);
    fs::remove_all(dir);
}

} // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
    std::printf("lorvexd --device, port open, nothing happening, over %d s:\n", seconds);
    measure(bin, "with the emulator's lines file", true, seconds);
    measure(bin, "without modem-status lines", false, seconds);
    return 0;
}
