/*
 * Runs lorvexd, lorvexctl and lorvexemu as child processes in one private temporary folder, and
 * points LORVEXD's socket and store variables there for as long as the object lives. startService
 * and line both target the socket, so line doubles as the check that the service answers.
 * startEmulator feeds the emulator through a pipe that emulator() writes to, and received() reads
 * its transcript back. The destructor stops the children before it removes the folder.
 */
#include "test_service.h"

#include "processes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace v92::lorvex::proc {

TestService::TestService(const std::string &prefix, Wait wait) : wait_(std::move(wait))
{
    std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp replaces the XXXXXX in place; if it fails, dir_ stays empty.
    if (mkdtemp(name.data()))
        dir_ = name; // mode 0700
    socket_ = file("modem.sock");
    store_ = file("registry.sqlite");
    // Overwrites any value already in the environment, so children started later find this
    // folder's files.
    setenv("LORVEX_SOCKET", socket_.c_str(), 1);
    setenv("V92_REGISTRY", store_.c_str(), 1);
}

TestService::~TestService()
{
    // The children are stopped before the folder is removed. Closing the emulator's input first
    // gives it end of input before SIGTERM.
    stopService();
    if (emulatorInput_ >= 0)
        close(emulatorInput_);
    if (emulator_ > 0)
        stopProcess(emulator_, SIGTERM);
    unsetenv("LORVEX_SOCKET");
    unsetenv("V92_REGISTRY");
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
}

bool TestService::waitFor(const std::function<bool()> &condition) const
{
    return wait_ ? wait_(condition) : waitUntil(condition);
}

bool TestService::startService(const std::vector<std::string> &options, bool waitForAnswer)
{
    std::vector<std::string> args = {LORVEXD_PATH, "--socket", socket_};
    args.insert(args.end(), options.begin(), options.end());
    // The log is opened for appending, so a restarted service adds to the same lorvexd.log.
    service_ = spawn(args, file("lorvexd.log"));
    if (service_ <= 0)
        return false;
    // The socket's file is there a moment before the service listens: it has started once it answers.
    return !waitForAnswer || waitFor([&] { return line({"status"}) == 0; });
}

void TestService::stopService(int signal)
{
    if (service_ <= 0)
        return;
    kill(service_, SIGCONT);
    stopProcess(service_, signal);
    // Resetting the pid makes later calls, including the destructor's, do nothing.
    service_ = -1;
}

std::string TestService::log() const { return readFile(file("lorvexd.log")); }

bool TestService::startEmulator(const std::vector<std::string> &options)
{
    int ends[2];
    // Close-on-exec keeps both pipe ends out of other children; spawn gives the emulator its own
    // copy of the read end as stdin.
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> args = {
        LORVEXEMU_PATH, "--lines", file("lines"), "--link", file("modem"), "--transcript", file("transcript")};
    args.insert(args.end(), options.begin(), options.end());
    Streams streams;
    streams.in = ends[0];
    streams.outFile = file("lorvexemu.out");
    emulator_ = spawn(args, streams);
    // The parent keeps only the write end, so closing emulatorInput_ later gives the emulator end
    // of input.
    close(ends[0]);
    emulatorInput_ = ends[1];
    struct stat st {};
    // lstat checks that the link exists, whatever it points to.
    return emulator_ > 0 && waitFor([&] { return lstat(file("modem").c_str(), &st) == 0; });
}

std::vector<std::string> TestService::onTheEmulator() const
{
    return {"--device", file("modem"), "--lock-dir", dir_, "--modem-lines", file("lines")};
}

bool TestService::emulator(const std::string &command)
{
    const std::string text = command + "\n";
    // One write per command; false when there is no emulator or the write was short.
    return emulatorInput_ >= 0 && write(emulatorInput_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

std::vector<std::string> TestService::received() const
{
    // The transcript's lines: "[time] what the emulator received".
    std::vector<std::string> commands;
    std::istringstream lines(readFile(file("transcript")));
    for (std::string line; std::getline(lines, line);)
        if (const size_t text = line.find("] "); text != std::string::npos)
            commands.push_back(line.substr(text + 2));
    return commands;
}

bool TestService::received(const std::string &command) const
{
    for (const auto &got : received())
        if (got == command)
            return true;
    return false;
}

int TestService::line(std::vector<std::string> args, std::string *said) const
{
    const std::string output = file("lorvexctl.out");
    std::error_code ignored;
    // spawn appends to the output file, so the previous run's output is removed first to keep
    // `said` to this run alone.
    std::filesystem::remove(output, ignored);
    args.insert(args.begin(), {LORVEXCTL_PATH, "--socket", socket_});
    const int status = runToEnd(args, output);
    if (said)
        *said = readFile(output);
    return status;
}

std::string TestService::story() const { return "lorvexd:\n" + log() + "lorvexemu:\n" + readFile(file("transcript")); }

} // namespace v92::lorvex::proc
