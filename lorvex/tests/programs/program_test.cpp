// lorvexd and lorvexctl as programs, and the bounds the service keeps with each client: the
// slow-down after wrong access codes, the caps, a request that comes with the end of its stream.
#include "service_fixture.h"

#include "processes.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

extern char **environ;

namespace v92::lorvex::servicetest {
namespace {

// A raw request connection, as a guesser would use one.
struct RawRequests {
    int fd = -1;
    FrameReader reader;
    explicit RawRequests(const std::string &socket)
    {
        fd = connectTo(socket);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 1, 0});
        proto::Frame f;
        EXPECT_EQ(roundTrip(fd, reader, out, 2000, f), ReadStatus::Ok);
    }
    ~RawRequests() { close(fd); }
    void sendOpen(const char *code)
    {
        proto::Open o{1, 1, {}};
        proto::setText(o.accessCode, code);
        std::vector<uint8_t> out;
        proto::appendFrame(out, proto::Msg::Open, o);
        EXPECT_TRUE(writeAll(fd, out, 2000));
    }
    // The handle of an answer that is there now, -1 while none is.
    int64_t answerNow()
    {
        proto::Frame f;
        if (reader.next(fd, 0, f) != ReadStatus::Ok)
            return -1;
        return f.as<proto::OpenReply>().handle;
    }
    int64_t answer()
    {
        proto::Frame f;
        if (reader.next(fd, 5000, f) != ReadStatus::Ok)
            return -1;
        return f.as<proto::OpenReply>().handle;
    }
};

// Wrong access codes cost the connection more time each, right or wrong answers alike, and
// the log tells how many instead of a line each.
TEST_F(ServiceTest, WrongAccessCodesSlowTheConnectionDown)
{
    startService(
        256 * 1024, std::nullopt, [this](ServerOptions &o) { o.realClock = [this] { return realNow_.load(); }; });
    RawRequests guesser(socket_);
    const Millis delays[] = {100, 200, 400, 800, 800, 800};
    // The service reads one round of ready connections at a time: once a second client's
    // second answer is back, it has read what the guesser sent before the first.
    auto serviceHasRead = [&] {
        status();
        status();
    };
    for (Millis delay : delays) {
        guesser.sendOpen("guess");
        serviceHasRead();
        EXPECT_EQ(guesser.answerNow(), -1) << "answered before its time";
        realNow_ += delay - 1;
        server_->wake();
        status();
        EXPECT_EQ(guesser.answerNow(), -1) << "answered before its time";
        realNow_ += 1;
        server_->wake();
        EXPECT_EQ(guesser.answer(), 0) << "a refusal";
    }
    guesser.sendOpen("Wren53");
    serviceHasRead();
    EXPECT_EQ(guesser.answerNow(), -1) << "the right code waits too: not waiting must tell a guesser nothing";
    realNow_ += 800;
    server_->wake();
    EXPECT_GT(guesser.answer(), 0);

    RawRequests other(socket_);
    other.sendOpen("Wren53");
    serviceHasRead();
    EXPECT_EQ(other.answerNow(), -1) << "another connection of the same user waits as well";
    realNow_ += 800;
    server_->wake();
    EXPECT_GT(other.answer(), 0);
    EXPECT_EQ(serviceLogLines("wrong access code").size(), 3u) << "the 1st, 2nd and 4th of six";

    // A while without wrong codes, and the user is trusted again.
    realNow_ += 60000;
    RawRequests later(socket_);
    later.sendOpen("Wren53");
    EXPECT_GT(later.answer(), 0) << "answered at once";
}

// A guesser gains nothing from a fresh connection per guess, nor from guessing on many at once:
// the user's wrong codes are counted whatever connection they came on, and the answers go out
// one delay after another.
TEST_F(ServiceTest, WrongAccessCodesAreCountedPerUserAcrossConnections)
{
    startService(
        256 * 1024, std::nullopt, [this](ServerOptions &o) { o.realClock = [this] { return realNow_.load(); }; });
    auto serviceHasRead = [&] {
        status();
        status();
    };
    // Fresh connections, one guess each: the same doubling as on one connection.
    for (Millis delay : {100, 200, 400, 800}) {
        RawRequests guesser(socket_);
        guesser.sendOpen("guess");
        serviceHasRead();
        realNow_ += delay - 1;
        server_->wake();
        status();
        EXPECT_EQ(guesser.answerNow(), -1) << "answered before its time (" << delay << " ms)";
        realNow_ += 1;
        server_->wake();
        EXPECT_EQ(guesser.answer(), 0);
    }
    // Eight guesses at once: one answer every 800 ms, however many connections they came on.
    std::vector<std::unique_ptr<RawRequests>> many;
    for (int i = 0; i < 8; ++i) {
        many.push_back(std::make_unique<RawRequests>(socket_));
        many.back()->sendOpen("guess");
    }
    serviceHasRead();
    std::vector<bool> answered(many.size(), false);
    auto countAnswered = [&] {
        for (size_t i = 0; i < many.size(); ++i)
            if (!answered[i] && many[i]->answerNow() == 0)
                answered[i] = true;
        return std::count(answered.begin(), answered.end(), true);
    };
    for (int step = 1; step <= 8; ++step) {
        realNow_ += 800;
        server_->wake();
        status();
        EXPECT_EQ(countAnswered(), step) << "after " << step * 800 << " ms";
    }
    EXPECT_EQ(serviceLogLines("wrong access code").size(), 4u) << "the 1st, 2nd, 4th and 8th of twelve";
}

// Connections and handles are capped, with a refusal that says why.
TEST_F(ServiceTest, ConnectionsAndHandlesAreCapped)
{
    startService(256 * 1024, std::nullopt, [](ServerOptions &o) {
        o.maxClients = 3;
        o.maxHandlesPerClient = 2;
    });
    const MODEM_HANDLE a = ModemOpen(ModemEnum(), nullptr), b = ModemOpen(1, nullptr);
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_EQ(ModemOpen(1, nullptr), 0u) << "a third handle on one connection";
    ModemClose(a);
    ModemClose(b);
    EXPECT_EQ(serviceLogLines("the most one client may").size(), 1u);
    line(LineCmd::PortOpen); // the library's two connections and the line client's make three
    const int fourth = connectTo(socket_);
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
    FrameReader reader;
    proto::Frame f;
    ASSERT_EQ(roundTrip(fourth, reader, out, 2000, f), ReadStatus::Ok);
    close(fourth);
    ASSERT_EQ(f.type, proto::Msg::Error);
    EXPECT_EQ(f.as<proto::Error>().code, static_cast<int32_t>(proto::ErrorCode::Overloaded));
    EXPECT_NE(proto::getText(f.as<proto::Error>().text).find("too many connections"), std::string::npos);
}

// A request sent together with the end of the stream still gets its answer.
TEST_F(ServiceTest, RequestWithTheEndOfTheStreamIsAnswered)
{
    startService();
    const int fd = connectTo(socket_);
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{proto::kVersion, 3, 0});
    proto::appendFrame(out, proto::Msg::Status, nullptr, 0);
    ASSERT_TRUE(writeAll(fd, out, 2000));
    shutdown(fd, SHUT_WR);
    FrameReader reader;
    proto::Frame f;
    ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
    EXPECT_EQ(f.type, proto::Msg::HelloReply);
    ASSERT_EQ(reader.next(fd, 5000, f), ReadStatus::Ok);
    EXPECT_EQ(f.type, proto::Msg::StatusReply);
    EXPECT_EQ(reader.next(fd, 5000, f), ReadStatus::Closed) << "then the service closes its side";
    close(fd);
}

// ---- lorvexd and lorvexctl as programs -------------------------------------------------

pid_t spawn(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    for (const auto &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Runs a program to its end; one that has not ended within the guard is killed (-1).
int runToEnd(const std::vector<std::string> &args)
{
    const pid_t pid = spawn(args);
    if (pid < 0)
        return -1;
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Waits for a starting service to answer; a guard, not a timing.
bool serviceUp()
{
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (std::chrono::steady_clock::now() < until) {
        if (ModemEnum() == 1)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The program keeps its handle through a restart of the service: calls fail (never hang)
// while it is away, the same handle works once it is back, its trap is armed again, and what
// changed meanwhile arrives as an event.
TEST_F(ServiceTest, ServiceKilledMidSessionAndRestarted)
{
    pid_t daemon = spawn({LORVEXD_PATH, "--quiet"});
    ASSERT_GT(daemon, 0);
    ASSERT_TRUE(serviceUp());
    const MODEM_HANDLE h = openArmed({109});
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(1));

    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    EXPECT_EQ(monitorInt(h, 41), -999) << "calls fail, they do not hang";
    const int32_t accept = 1;
    EXPECT_EQ(ModemControl(h, 2, &accept, 4, nullptr, 0, nullptr), 0);

    daemon = spawn({LORVEXD_PATH, "--quiet"}); // over the stale socket file
    ASSERT_GT(daemon, 0);
    const auto until = std::chrono::steady_clock::now() + kGuard;
    while (monitorInt(h, 41) != 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(monitorInt(h, 41), 1) << "the same handle works with the restarted service";
    ASSERT_TRUE(log_.waitFor(2));
    EXPECT_EQ(log_.snapshot()[1], (Event{109, 1})) << "the new service's port is closed: the program hears it";
    lineClient_.reset();
    line(LineCmd::PortOpen);
    ASSERT_TRUE(log_.waitFor(3)) << "the trap is armed again";
    EXPECT_EQ(log_.snapshot()[2], (Event{109, 0}));
    EXPECT_EQ(log_.contexts[2], h);
    ModemClose(h);
    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_FALSE(std::filesystem::exists(socket_)) << "a clean stop removes the socket";
    EXPECT_FALSE(std::filesystem::exists(socket_ + ".lock")) << "...and its lock";
}

TEST_F(ServiceTest, LorvexdRefusesBadOptionsAndASecondStart)
{
    const std::string badScenario = dir_ + "/bad.scn";
    std::ofstream(badScenario) << "at 1 remote grant 7\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"--time-scale", "0"}, 2},
        {{"--time-scale", "fast"}, 2},
        {{"--instance", "12"}, 2},
        {{"--scenario", badScenario}, 2},
        {{"--seed", "-3"}, 2},
        {{"--bogus"}, 2},
        {{"--access-code-file", dir_ + "/missing"}, 2},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{LORVEXD_PATH, "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runToEnd(args), c.exit) << c.args[0];
    }
    startService();
    EXPECT_EQ(runToEnd({LORVEXD_PATH, "--quiet"}), 1) << "a live service holds the socket";
    EXPECT_NE(ModemEnum(), 0u);
}

// The settings of a real modem are checked before anything starts; a device that cannot
// be the modem's port is refused with why.
TEST_F(ServiceTest, LorvexdRefusesBadModemSettings)
{
    const std::string notAPort = dir_ + "/not-a-port";
    std::ofstream(notAPort) << "text\n";
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string says;
    };
    const Case cases[] = {
        {{"--device", "/dev/null", "--baud", "56000"}, 2, "--baud takes"},
        {{"--device", "/dev/null", "--frame", "9N1"}, 2, "--frame takes"},
        {{"--device", "/dev/null", "--flow", "dsrdtr"}, 2, "--flow takes"},
        {{"--device", "/dev/null", "--number", "call-me"}, 2, "--number:"},
        {{"--device", "/dev/null", "--guard-time", "5"}, 2, "--guard-time needs"},
        {{"--device", "/dev/null", "--decision-time", "0"}, 2, "--decision-time needs"},
        {{"--device", "/dev/null", "--init", "X3DT5550100"}, 2, "--init: it must not dial"},
        {{"--no-carrier-line"}, 2, "need --device"},
        {{"--device", "/dev/null", "--time-scale", "0.5"}, 2, "a real one runs in real time"},
        {{"--baud", "9600"}, 2, "need --device"},
        {{"--device", dir_ + "/missing", "--lock-dir", dir_}, 1, "cannot find"},
        {{"--device", notAPort, "--lock-dir", dir_}, 1, "is not a serial device"},
        {{"--device", "/dev/null", "--lock-dir", dir_}, 1, "is not a serial device"},
    };
    for (const Case &c : cases) {
        const std::string out = dir_ + "/lorvexd.out";
        std::filesystem::remove(out);
        std::vector<std::string> args{LORVEXD_PATH, "--socket", dir_ + "/modem-settings.sock"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(proc::runToEnd(args, out), c.exit) << c.args[0] << " " << c.args[1];
        EXPECT_NE(proc::readFile(out).find(c.says), std::string::npos) << proc::readFile(out);
    }
}

// A socket path that cannot work is refused with what is wrong with it, and nothing is left
// behind.
TEST_F(ServiceTest, LorvexdSaysWhatIsWrongWithTheSocketPath)
{
    std::ofstream(dir_ + "/file") << "not a folder";
    struct Case {
        std::string path;
        const char *says;
    };
    const Case cases[] = {
        {dir_ + "/missing/modem.sock", "missing cannot be used: No such file or directory"},
        {dir_ + "/", "names a folder; the socket needs a file name"},
        {dir_ + "/file/modem.sock", "file is not a folder"},
        {dir_ + "/" + std::string(120, 'x') + ".sock", "socket path too long"},
    };
    const std::string out = dir_ + "/out.txt";
    for (const Case &c : cases) {
        std::filesystem::remove(out);
        EXPECT_EQ(proc::runToEnd({LORVEXD_PATH, "--socket", c.path}, out), 1) << c.path;
        EXPECT_NE(proc::readFile(out).find(c.says), std::string::npos) << proc::readFile(out);
    }
    startService();
    std::filesystem::remove(out);
    EXPECT_EQ(proc::runToEnd({LORVEXD_PATH, "--socket", socket_}, out), 1);
    EXPECT_NE(proc::readFile(out).find("another lorvexd is running"), std::string::npos) << proc::readFile(out);
    stopService();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
        EXPECT_NE(entry.path().extension(), ".lock") << entry.path() << " left behind";
}

// What lorvexctl and lorvexd say when they refuse: one line that names the program and what is
// wrong (with the form a value takes), then where to read more; never the whole usage.
TEST_F(ServiceTest, RefusalsSayWhyInOneLine)
{
    std::ofstream(dir_ + "/plain-file") << "not a socket\n";
    struct Case {
        std::vector<std::string> args; // lorvexctl's, or lorvexd's when the first is "lorvexd"
        int exit;
        std::string says;
        bool serviceRunning;
    };
    const Case cases[] = {
        {{"--bogus"}, 2, "lorvexctl: unknown option '--bogus'\nsee lorvexctl --help\n", false},
        {{"fly"}, 2, "lorvexctl: unknown command 'fly'\nsee lorvexctl --help\n", false},
        {{"play", dir_}, 2, "lorvexctl: " + dir_ + ": is a folder, not a scenario file\n", false},
        {{"play", dir_ + "/missing.scn"}, 2, "missing.scn: cannot open: No such file or directory\n", false},
        {{"set", "rx-rate", "0x10"}, 2,
            "'0x10' is not accepted: rx-rate takes a whole number of bps from 0 to 56000 (such as 28000), or auto",
            false},
        {{"set", "rx-rate", "56001"}, 2, "rx-rate takes a whole number of bps from 0 to 56000", false},
        {{"set", "rx-rate", "28000.5"}, 2, "rx-rate takes a whole number", false},
        {{"set", "snr", "1e1"}, 2, "snr takes a decimal number of dB from 0 to 90 (such as 38.5), or auto", false},
        {{"set", "rx-power", " -20"}, 2, "rx-power takes a decimal number of dBm from -90 to 10", false},
        {{"remote", "grant", "0x1e"}, 2, "hold time must be a V.92 one", false},
        {{"--socket", dir_ + "/modem.sock", "status"}, 1,
            "lorvexctl: no modem service on " + dir_ + "/modem.sock (start lorvexd)\n", false},
        {{"--socket", dir_ + "/missing/modem.sock", "status"}, 1,
            "and lorvexd will not start there: the socket's folder " + dir_ + "/missing cannot be used", false},
        {{"--socket", dir_ + "/plain-file", "status"}, 1,
            "and lorvexd will not start there: " + dir_ + "/plain-file exists and is not a socket", false},
        {{"hangup"}, 1, "lorvexctl: refused: ", true},
        {{"lorvexd", "--bogus"}, 2, "lorvexd: unknown option --bogus\nsee lorvexd --help\n", false},
        {{"lorvexd", "--seed", "0x10"}, 2, "lorvexd: --seed needs a positive whole number\nsee lorvexd --help\n",
            false},
    };
    const std::string out = dir_ + "/says.txt";
    for (const Case &c : cases) {
        if (c.serviceRunning && !server_)
            startService();
        std::vector<std::string> args;
        if (c.args[0] == "lorvexd") {
            args = {LORVEXD_PATH, "--quiet"};
            args.insert(args.end(), c.args.begin() + 1, c.args.end());
        } else {
            args = {LORVEXCTL_PATH};
            args.insert(args.end(), c.args.begin(), c.args.end());
        }
        std::filesystem::remove(out);
        EXPECT_EQ(proc::runToEnd(args, out), c.exit) << c.args.back();
        const std::string said = proc::readFile(out);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 2) << "one line and where to read more: " << said;
    }
}

TEST_F(ServiceTest, LorvexctlExitCodes)
{
    EXPECT_EQ(runToEnd({LORVEXCTL_PATH, "status"}), 1) << "no service";
    startService();
    struct Case {
        std::vector<std::string> args;
        int exit;
    };
    const Case cases[] = {
        {{"status"}, 0},
        {{"--help"}, 0},
        {{"port", "open"}, 0},
        {{"port", "open"}, 1},
        {{"hangup"}, 1},
        {{"remote", "grant", "7"}, 2},
        {{"fly"}, 2},
        {{"play", "/nonexistent.scn"}, 2},
        {{"play", "/dev/zero"}, 2}, // no line ends: refused at the first 4 KiB
        {{"remote", "grant", "unlimited"}, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args{LORVEXCTL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        EXPECT_EQ(runToEnd(args), c.exit) << c.args[0];
    }
    lineClient_ = std::make_unique<LineClient>();
    std::string error;
    ASSERT_TRUE(lineClient_->connect(socket_, error));
    EXPECT_EQ(status().remoteGrantSeconds, -1);
}

} // namespace
} // namespace v92::lorvex::servicetest
