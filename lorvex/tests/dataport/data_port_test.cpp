// The data port against the simulated modem, as a dialer uses it: real processes (lorvexd,
// lorvexctl remote-data, sz and rz), a real pseudo-terminal and real time, with the
// service's line running fast (--time-scale) so that a whole waiting call takes a moment.
#include "data_fixtures.h"

#include "lorvex_codes.h"
#include "processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

namespace v92::lorvex::datatest {
namespace {

using namespace std::chrono_literals;

std::string allByteValues(int rounds)
{
    std::string bytes;
    for (int r = 0; r < rounds; ++r)
        for (int v = 0; v < 256; ++v)
            bytes += static_cast<char>(v);
    return bytes;
}

std::string sizeText(const std::string &path)
{
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return std::to_string(ec ? 0 : size);
}

// ---- command mode ----------------------------------------------------------------------------

// The dialer's AT lines are answered as a modem answers them, in its own result format; its
// ATD is the service's own dial: the programs see the same call.
TEST(DataPort, AnswersTheDialersCommandsLikeAModem)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    struct Row {
        const char *send;
        const char *answer;
    };
    const Row rows[] = {
        {"AT\r", "AT\r\r\nOK\r\n"},                 // echo on, as a modem starts
        {"ATZ\r", "ATZ\r\r\nOK\r\n"},               // reset
        {"AT&F&C1&D2\r", "AT&F&C1&D2\r\r\nOK\r\n"}, // a factory profile and an init string
        {"ATE0\r", "ATE0\r\r\nOK\r\n"},             // the echo of this line still comes
        {"ATS0?\r", "\r\n000\r\n\r\nOK\r\n"},       // an S register read back
        {"AT+PMH=0;+PCW=0\r", "\r\nOK\r\n"},        // extended commands
        {"ATV0\r", "0\r"},                          // numeric results from now on
        {"AT$\r", "4\r"},                           // not a command: ERROR, in numbers
        {"ATV1\r", "\r\nOK\r\n"},
        {"hello\r", ""}, // not a command line: no answer
        {"ATI\r", "\r\nlorvex simulated V.92 modem\r\n\r\nOK\r\n"},
    };
    for (const Row &r : rows) {
        std::string got;
        ASSERT_TRUE(DataRig::writeAll(o.dialer, r.send));
        if (*r.answer) {
            EXPECT_TRUE(DataRig::expect(o.dialer, r.answer, 5000, got)) << r.send << " got: " << got;
            EXPECT_EQ(got, r.answer) << r.send;
        }
    }
    ASSERT_TRUE(o.dial()) << o.got;
    EXPECT_EQ(o.got, "\r\nCONNECT 48000\r\n");
    const auto s = o.rig.status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connState, code::kConnected) << "the dialer's call is the modem's call";
    EXPECT_TRUE(o.rig.logSays("event 41 data 11 (data call)"));
}

// ---- data ------------------------------------------------------------------------------------

// Every byte value both ways, "+++" and "+++ATH" inside the data among them: never an escape,
// the call stays in data mode. (The guard times around "+++" are on a manual clock in
// data_path_test.cpp.)
TEST(DataPort, RelayIsBinarySafeBothWays)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    ASSERT_TRUE(o.dial()) << o.got;
    int farIn = -1, farOut = -1;
    ASSERT_TRUE(o.rig.startFarEnd({}, farIn, farOut)) << o.rig.serviceLog();

    const std::string values = allByteValues(64) + "+++" + "ATH\r" + allByteValues(1);
    // Dialer to far end.
    ASSERT_TRUE(DataRig::writeAll(o.dialer, values));
    EXPECT_EQ(DataRig::readExactly(farOut, values.size(), 10000), values);
    // Far end to dialer.
    ASSERT_TRUE(DataRig::writeAll(farIn, values));
    EXPECT_EQ(DataRig::readExactly(o.dialer, values.size(), 10000), values);

    const auto s = o.rig.status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connState, code::kConnected);
    EXPECT_EQ(o.rig.serviceLog().find("escaped"), std::string::npos);
    close(farIn);
    close(farOut);
}

// 1 MiB of random bytes, in `dir`/file.bin.
std::string randomFile(const std::string &dir)
{
    std::filesystem::create_directories(dir);
    std::string data(1 << 20, '\0');
    std::mt19937_64 random(21);
    for (char &c : data)
        c = static_cast<char>(random());
    std::ofstream(dir + "/file.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    return data;
}

// ZMODEM from the far end to rz on the data port, across a waiting call that is accepted,
// held for a few seconds and resumed: `startSender` starts sz at the far end, `callWaiting`
// brings the waiting call. The file arrives whole, part of it before the hold and the rest
// after, and the call was never hung up.
void zmodemAcrossHold(
    Online &o, const std::function<void(const std::string &dir)> &startSender, const std::function<void()> &callWaiting)
{
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const std::string sendDir = o.rig.dir() + "/send", receiveDir = o.rig.dir() + "/receive";
    const std::string data = randomFile(sendDir);
    std::filesystem::create_directories(receiveDir);
    // rz reads its terminal as a blocking one.
    fcntl(o.dialer, F_SETFL, fcntl(o.dialer, F_GETFL) & ~O_NONBLOCK);
    const pid_t rz = o.rig.spawn({"rz", "-vv", "-y", "-b"}, o.dialer, o.dialer, receiveDir);
    ASSERT_GT(rz, 0);
    startSender(sendDir);

    // Under way: a tenth of the file is in.
    const std::string received = receiveDir + "/file.bin";
    auto size = [&] { return std::stoull(sizeText(received)); };
    ASSERT_TRUE(proc::waitUntil([&] { return size() >= 100 * 1024; }, 30s)) << o.rig.serviceLog();
    callWaiting();
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    ASSERT_EQ(o.rig.line("user accept"), "accepted");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForCallResume))) << o.rig.serviceLog();
    const auto beforeHold = size();
    std::this_thread::sleep_for(3s); // on hold: nothing crosses
    EXPECT_EQ(size(), beforeHold) << "data moved while the call was on hold";
    ASSERT_EQ(o.rig.line("user resume"), "resumed");

    EXPECT_EQ(DataRig::waitEnd(rz, 60000), 0) << o.rig.serviceLog();
    EXPECT_LT(beforeHold, data.size()) << "the transfer was over before the hold";
    EXPECT_TRUE(proc::readFile(received) == data) << "the received file differs";
    // Nothing was lost or garbled on the way, not even for a moment: rz never had to ask
    // for a part again.
    const std::string rzSaid = proc::readFile(o.rig.dir() + "/programs.log");
    EXPECT_EQ(rzSaid.find("Bad CRC"), std::string::npos) << "bytes were lost or added around the hold";
    EXPECT_EQ(rzSaid.find("Garbage"), std::string::npos) << "bytes were lost or added around the hold";
    const auto s = o.rig.status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connState, code::kConnected) << "a resumed call is never hung up";
    EXPECT_TRUE(o.rig.logSays("data port: paused"));
}

// A real serial protocol across a waiting call, on the simulated modem: the far end is
// lorvexctl remote-data, sending at a line's pace.
TEST(DataPort, ZmodemCrossesAHeldCall)
{
    Online o({"--time-scale", "0.05"});
    ASSERT_GE(o.dialer, 0);
    ASSERT_EQ(o.rig.line("remote grant unlimited"), "the remote grants unlimited hold");
    zmodemAcrossHold(
        o,
        [&](const std::string &dir) {
            int pair[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
            EXPECT_GT(o.rig.spawn({"sz", "-q", "-b", "file.bin"}, pair[0], pair[0], dir), 0);
            EXPECT_GT(o.rig.spawn({LORVEXCTL_PATH, "--socket", o.rig.socket(), "remote-data", "--rate", "200000"},
                          pair[1], pair[1]),
                0);
            close(pair[0]);
            close(pair[1]);
        },
        [&] { ASSERT_EQ(o.rig.line("call-waiting --caller \"Ann Smith\""), "call waiting"); });
}

// The same through lorvexd --device on our AT modem emulator, whose far end is a second
// pseudo-terminal carrying the call's data at a line's pace, and nothing while on hold.
TEST(DataPort, ZmodemCrossesAHeldCallOnTheAtModem)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    zmodemAcrossHold(
        o,
        [&](const std::string &sendDir) {
            // sz drains and flushes its line as it exits: not on the terminal itself (data_rig.h).
            const int far = o.rig.remoteLine(at.far());
            ASSERT_GE(far, 0);
            EXPECT_GT(o.rig.spawn({"sz", "-q", "-b", "file.bin"}, far, far, sendDir), 0);
            close(far);
        },
        [&] { at.emu("call-waiting --caller \"Ann Smith 555-0100\""); });
}

// The few bytes a remote sends last, right after a held call is resumed, and then drains,
// flushes and closes its line (as sz ends with "OO"), reach the dialer with nothing else
// moving on the line; rz would otherwise wait out three ten-second retries for them.
TEST(DataPort, RemotesLastBytesAfterAResumeReachTheDialerOnTheAtModem)
{
    OnTheAtModem at;
    ASSERT_TRUE(at.ready());
    Online &o = *at.online;
    ASSERT_TRUE(o.dial()) << o.got << o.rig.serviceLog();
    const int far = o.rig.remoteLine(at.far());
    ASSERT_GE(far, 0);
    ASSERT_TRUE(DataRig::writeAll(far, "before"));
    EXPECT_EQ(DataRig::readExactly(o.dialer, 6, 10000), "before") << o.rig.serviceLog();

    at.emu("call-waiting --caller \"Ann Smith 555-0100\"");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    ASSERT_EQ(o.rig.line("user accept"), "accepted");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForCallResume))) << o.rig.serviceLog();
    ASSERT_EQ(o.rig.line("user resume"), "resumed");
    ASSERT_TRUE(o.rig.waitStatus([](const proto::StatusReply &s) {
        return s.connState == code::kConnected &&
            (s.holdState == code::kNoWaitingCalls || s.holdState == code::kWaitingCallNotSupported);
    })) << o.rig.serviceLog();

    // The remote's last words, and its line closed as sz closes it.
    ASSERT_TRUE(DataRig::writeAll(far, "OO"));
    tcdrain(far);
    tcflush(far, TCIOFLUSH);
    close(far);
    EXPECT_EQ(DataRig::readExactly(o.dialer, 2, 5000), "OO") << o.rig.serviceLog();
}

// ---- events ----------------------------------------------------------------------------------

// What the dialer sees, and what becomes of the call, in each event of a data call.
TEST(DataPort, EventsReachTheDialerAsAModemWouldShowThem)
{
    struct Step {
        const char *command;
        int32_t after; // the hold state to wait for first; -1: none
    };
    constexpr int32_t kDeciding = code::kWaitingForUserDecision, kOnHold = code::kWaitingForCallResume;
    constexpr int32_t kKeep = -2; // the dialer keeps its port
    struct Row {
        const char *name;
        std::vector<const char *> setup; // line commands before the call is dialled
        std::vector<Step> steps;         // line commands once on line
        int32_t dialerCloses;            // kKeep, or the dialer closes its port (after a hold state, or -1)
        bool dialerHangsUp;              // what the dialer should see: its line hung up
        bool callEnds;                   // what the modem should do: the line goes idle
    };
    const Row rows[] = {
        {"remote hang-up in data mode", {}, {{"hangup", -1}}, kKeep, true, true},
        {"remote hang-up on hold", {"remote grant unlimited"},
            {{"call-waiting", -1}, {"user accept", kDeciding}, {"hangup", kOnHold}}, kKeep, true, true},
        {"dialer closes during data", {}, {}, -1, false, true},
        {"dialer closes during hold", {"remote grant unlimited"}, {{"call-waiting", -1}, {"user accept", kDeciding}},
            kOnHold, false, true},
        {"Disconnect while deciding", {}, {{"call-waiting", -1}, {"user disconnect", kDeciding}}, kKeep, true, true},
        {"hold refused, then a hang-up", {"remote refuse"},
            {{"call-waiting", -1}, {"user reject", kDeciding}, {"hangup", code::kNoWaitingCalls}}, kKeep, true, true},
        {"hold refused and rejected: the call goes on", {"remote refuse"},
            {{"call-waiting", -1}, {"user reject", kDeciding}}, kKeep, false, false},
        {"hold time over", {"remote grant 10"}, {{"call-waiting", -1}, {"user accept", kDeciding}}, kKeep, true, true},
        {"accepted and resumed: the call goes on", {"remote grant unlimited"},
            {{"call-waiting", -1}, {"user accept", kDeciding}, {"user resume", kOnHold}}, kKeep, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Online o;
        ASSERT_GE(o.dialer, 0);
        for (const char *c : r.setup)
            ASSERT_EQ(o.rig.line(c).rfind("refused", 0), std::string::npos) << c;
        ASSERT_TRUE(o.dial()) << o.got;
        for (const Step &step : r.steps) {
            if (step.after >= 0) {
                ASSERT_TRUE(o.rig.waitStatus(holdState(step.after))) << step.command << "\n" << o.rig.serviceLog();
            }
            const std::string said = o.rig.line(step.command);
            ASSERT_EQ(said.rfind("refused", 0), std::string::npos) << step.command << ": " << said;
        }
        if (r.dialerCloses != kKeep) {
            if (r.dialerCloses >= 0) {
                ASSERT_TRUE(o.rig.waitStatus(holdState(r.dialerCloses))) << o.rig.serviceLog();
            }
            close(std::exchange(o.dialer, -1));
        }
        if (r.callEnds)
            EXPECT_TRUE(o.rig.waitStatus(idle)) << o.rig.serviceLog();
        else
            EXPECT_TRUE(o.rig.waitStatus([](const proto::StatusReply &s) {
                return connected(s) && s.holdState == code::kNoWaitingCalls;
            })) << o.rig.serviceLog();
        if (o.dialer >= 0) {
            std::string got;
            const bool hung = DataRig::hungUp(o.dialer, r.dialerHangsUp ? 10000 : 500, got);
            EXPECT_EQ(hung, r.dialerHangsUp) << got << "\n" << o.rig.serviceLog();
            if (r.dialerHangsUp) {
                EXPECT_NE(got.find("NO CARRIER"), std::string::npos) << got;
            }
        }
        // The next dialer gets a fresh port that works.
        const int next = o.rig.openDialer();
        ASSERT_GE(next, 0) << std::strerror(errno);
        std::string got;
        if (r.callEnds) {
            DataRig::writeAll(next, "AT\r");
            EXPECT_TRUE(DataRig::expect(next, "OK", 5000, got)) << got;
        }
        close(next);
    }
}

// A dialer's reset and factory profile leave the modem-on-hold set-up in force: the next
// waiting call still reaches the programs (event 41/19) and can be put on hold.
TEST(DataPort, ResetCommandsLeaveModemOnHoldInForce)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    ASSERT_TRUE(DataRig::writeAll(o.dialer, "ATZ\rAT&F\rAT&F&C1&D2+PMH=1\r"));
    std::string got;
    ASSERT_TRUE(DataRig::expect(o.dialer, "+PMH=1\r\r\nOK\r\n", 5000, got)) << got;
    ASSERT_TRUE(o.dial()) << o.got;
    ASSERT_EQ(o.rig.line("call-waiting"), "call waiting");
    EXPECT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    EXPECT_TRUE(o.rig.logSays("event 41 data 19 (waiting call)"));
}

// One dialer at a time: a second open is refused as a serial port in use refuses it, and the
// first dialer's line goes on undisturbed. (The superuser passes a terminal's exclusive
// mode, so the second dialer here gives up that power first.)
TEST(DataPort, SecondDialerIsRefused)
{
    Online o;
    ASSERT_GE(o.dialer, 0);
    ASSERT_TRUE(o.rig.logSays("a dialer opened"));
    const pid_t child = fork();
    if (child == 0) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct caps[2]{};
        syscall(SYS_capget, &header, caps);
        caps[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
        syscall(SYS_capset, &header, caps);
        const int fd = ::open(o.rig.port().c_str(), O_RDWR | O_NOCTTY);
        _exit(fd < 0 && errno == EBUSY ? 0 : 1);
    }
    EXPECT_EQ(DataRig::waitEnd(child, 10000), 0) << "the second open was not refused with EBUSY";
    ASSERT_TRUE(DataRig::writeAll(o.dialer, "AT\r"));
    std::string got;
    EXPECT_TRUE(DataRig::expect(o.dialer, "OK", 5000, got)) << got;
    // Only the service's user may open it at all.
    struct stat st {};
    ASSERT_EQ(stat(o.rig.port().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
}

// PPP end to end: pppd on the data port and pppd at the far end, each in a network namespace
// of its own, a ping and a TCP connection across a held call: half of 1 MiB before the hold,
// the rest after it, on the same connection. Needs the kernel's PPP (/dev/ppp), pppd, ip and
// root; where any is missing the test says so by name and does not pass.
TEST(DataPort, PppAcrossAHeldCall)
{
    std::string why;
    if (!pppAvailable(why))
        GTEST_SKIP() << "PPP end to end not run: " << why;
    if (geteuid() != 0)
        GTEST_SKIP() << "PPP end to end not run: network namespaces and pppd need root";
    if (access("/usr/sbin/ip", X_OK) != 0 && access("/sbin/ip", X_OK) != 0)
        GTEST_SKIP() << "PPP end to end not run: ip (iproute2) is not installed";

    Online o({"--time-scale", "0.05"});
    ASSERT_GE(o.dialer, 0);
    close(std::exchange(o.dialer, -1)); // pppd is the dialer
    ASSERT_EQ(o.rig.line("remote grant unlimited"), "the remote grants unlimited hold");
    const std::string dialerNs = "lorvex-dialer-" + std::to_string(getpid());
    const std::string farNs = "lorvex-far-" + std::to_string(getpid());
    ASSERT_EQ(proc::runToEnd({"ip", "netns", "add", dialerNs}), 0);
    ASSERT_EQ(proc::runToEnd({"ip", "netns", "add", farNs}), 0);
    struct Namespaces {
        std::string a, b;
        ~Namespaces()
        {
            proc::runToEnd({"ip", "netns", "del", a});
            proc::runToEnd({"ip", "netns", "del", b});
        }
    } namespaces{dialerNs, farNs};
    auto in = [](const std::string &ns, std::vector<std::string> args) {
        args.insert(args.begin(), {"ip", "netns", "exec", ns});
        return args;
    };
    const std::vector<std::string> quiet = {"noauth", "local", "nodetach", "nodefaultroute", "noipv6", "nopcomp",
        "noaccomp", "lcp-echo-interval", "0", "persist", "maxfail", "1"};
    // The far end: pppd on the remote side of the call.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto farArgs = in(farNs, {"pppd", "notty", "10.92.0.2:10.92.0.1"});
    farArgs.insert(farArgs.end(), quiet.begin(), quiet.end());
    ASSERT_GT(o.rig.spawn(farArgs, pair[0], pair[0]), 0);
    ASSERT_GT(o.rig.spawn({LORVEXCTL_PATH, "--socket", o.rig.socket(), "remote-data"}, pair[1], pair[1]), 0);
    close(pair[0]);
    close(pair[1]);
    // The dialer: pppd on the data port, dialling with chat.
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    auto dialerArgs = in(dialerNs,
        {"pppd", o.rig.port(), "115200", "10.92.0.1:10.92.0.2", "connect",
            "/usr/sbin/chat -v '' ATD5550100 CONNECT ''"});
    dialerArgs.insert(dialerArgs.end(), quiet.begin(), quiet.end());
    ASSERT_GT(o.rig.spawn(dialerArgs, null, null), 0);
    close(null);

    auto ping = [&] { return proc::runToEnd(in(dialerNs, {"ping", "-c", "1", "-W", "2", "10.92.0.2"})) == 0; };
    ASSERT_TRUE(proc::waitUntil(ping, 30s)) << o.rig.serviceLog();

    // A TCP connection that lives through the hold.
    const std::string fifo = o.rig.dir() + "/send.fifo", got = o.rig.dir() + "/got.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_GT(o.rig.spawn(in(farNs, {"socat", "-u", "TCP-LISTEN:5092,reuseaddr", "CREATE:" + got}), -1, -1), 0);
    std::this_thread::sleep_for(500ms); // the listener binds
    ASSERT_GT(o.rig.spawn(in(dialerNs, {"socat", "-u", "PIPE:" + fifo, "TCP:10.92.0.2:5092"}), -1, -1), 0);
    const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    const std::string data = randomFile(o.rig.dir() + "/send");
    ASSERT_TRUE(DataRig::writeAll(feed, data.substr(0, data.size() / 2), 30000));
    ASSERT_TRUE(proc::waitUntil([&] { return std::stoull(sizeText(got)) >= data.size() / 2; }, 30s));

    ASSERT_EQ(o.rig.line("call-waiting"), "call waiting");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForUserDecision))) << o.rig.serviceLog();
    ASSERT_EQ(o.rig.line("user accept"), "accepted");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kWaitingForCallResume))) << o.rig.serviceLog();
    std::this_thread::sleep_for(3s);
    ASSERT_EQ(o.rig.line("user resume"), "resumed");
    ASSERT_TRUE(o.rig.waitStatus(holdState(code::kNoWaitingCalls))) << o.rig.serviceLog();

    ASSERT_TRUE(DataRig::writeAll(feed, data.substr(data.size() / 2), 30000));
    close(feed);
    EXPECT_TRUE(proc::waitUntil([&] { return std::stoull(sizeText(got)) >= data.size(); }, 30s));
    EXPECT_TRUE(proc::readFile(got) == data) << "the TCP transfer across the hold differs";
    EXPECT_TRUE(ping()) << "no ping after the resume";
    const auto s = o.rig.status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->connState, code::kConnected) << "the PPP session ended the call";
}

} // namespace
} // namespace v92::lorvex::datatest
