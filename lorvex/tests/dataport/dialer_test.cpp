// The dialers of the manual with the files the package installs as examples (the data port's
// path put in place of the documented one): Debian's chat as pppd runs it from the peers file,
// and Debian's wvdial, against the simulated modem, up to CONNECT and a line each way. pppd itself
// needs the kernel's PPP, which the test machines lack: the tests stop after CONNECT and say so.
// Then the serial lock-file convention on the data port: two dialers that follow it never share
// the line, root's included; a dialer that takes no lock gets one in its name; and what no lock
// holds back is named in the service's log.
//
// wvdial uses /var/lock and /usr/sbin/pppd whatever its configuration says, so it runs in a mount
// namespace of its own: the test's lock folder is its /var/lock (the one lorvexd is given), and a
// stand-in takes pppd's place where a line of data is wanted. That needs root.
#include "data_rig.h"

#include "lorvex_codes.h"
#include "processes.h"
#include "uucp_lock.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>

namespace v92::lorvex::datatest {
namespace {

using namespace std::chrono_literals;

const std::string kDocumentedPort = "/run/user/1000/v92desk/modem";
const std::string kExamples = V92_EXAMPLES;

bool connected(const proto::StatusReply &s) { return s.connState == code::kConnected; }
// No call: the port closed or the line idle.
bool noCall(const proto::StatusReply &s) { return !s.portOpen || s.connState == code::kIdle; }

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// An example file with the rig's data port where the documented one is, written into the rig's
// folder.
std::string documented(const DataRig &rig, const std::string &example)
{
    const std::string text = proc::readFile(kExamples + "/" + example);
    EXPECT_NE(text.find(kDocumentedPort), std::string::npos) << example << " does not name the documented port";
    const std::string path = rig.dir() + "/" + replaced(example, "/", "-");
    std::ofstream(path) << replaced(text, kDocumentedPort, rig.port());
    return path;
}

// Whether mount namespaces of our own can be had (root, and a system that allows them).
bool privateMounts(std::string &why)
{
    if (geteuid() != 0) {
        why = "wvdial's lock folder and pppd are fixed paths: the test needs root to give wvdial its own";
        return false;
    }
    if (proc::runToEnd({"unshare", "--mount", "true"}) != 0) {
        why = "no mount namespace can be made here (unshare --mount)";
        return false;
    }
    return true;
}

// A pppd in place of the real one, for the line wvdial hands over after CONNECT: one line out, one
// line in (written to `heard`), then it holds the line until the line ends.
std::string pppdStandIn(const DataRig &rig, const std::string &heard)
{
    const std::string path = rig.dir() + "/pppd";
    std::ofstream(path) << "#!/bin/sh\n"
                           "printf 'from the dialer\\r\\n'\n"
                           "IFS= read -r line\n"
                           "printf '%s\\n' \"$line\" > '"
                        << heard << "'\nexec cat >/dev/null\n";
    chmod(path.c_str(), 0755);
    return path;
}

// wvdial with the test's lock folder as its /var/lock (and the stand-in as its pppd, when given).
struct Wvdial {
    pid_t pid = -1;
    std::string output;

    Wvdial(const DataRig &rig, const std::string &lockDir, const std::string &conf, const std::string &standIn,
        const std::string &name)
    {
        output = rig.dir() + "/" + name + ".out";
        char varLock[PATH_MAX];
        if (!realpath("/var/lock", varLock))
            std::strcpy(varLock, "/var/lock");
        std::string mounts = "mount --bind \"$1\" '" + std::string(varLock) + "'";
        if (!standIn.empty())
            mounts += " && mount --bind \"$2\" /usr/sbin/pppd";
        pid = proc::spawn({"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                              mounts + " && exec wvdial --config \"$3\" v92", "wvdial", lockDir, standIn, conf},
            output);
    }
    ~Wvdial()
    {
        if (pid > 0)
            proc::stopProcess(pid, SIGTERM);
    }
    std::string said() const { return proc::readFile(output); }
    // Ended now: its exit status, or -2 for the abort wvdial 1.61 is known for (a task stack of
    // its library overruns while it waits for the carrier, about one start in three; unrelated to
    // the port), or -1 for another signal. Still running: nullopt.
    std::optional<int> ended()
    {
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        pid = -1;
        if (WIFEXITED(status))
            return WEXITSTATUS(status);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT && said().find("WVTASK_MAGIC") != std::string::npos
            ? -2
            : -1;
    }
    int waitEnd(std::chrono::milliseconds limit = 20s)
    {
        std::optional<int> status;
        proc::waitUntil([&] { return (status = ended()).has_value(); }, limit);
        return status.value_or(-3);
    }
};

// A wvdial that finds the line taken gives up, saying so (after its three tries at the port).
::testing::AssertionResult refusedBusy(Wvdial &wvdial)
{
    const int end = wvdial.waitEnd();
    if (end == 1 && wvdial.said().find("Device or resource busy") != std::string::npos)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "wvdial ended with " << end << ":\n" << wvdial.said();
}

// The tries a wvdial test gets: wvdial's own abort (see Wvdial::ended) is retried, and counted.
constexpr int kWvdialTries = 8;

struct Rig {
    DataRig rig;
    std::string lockDir;
    Rig()
    {
        lockDir = rig.dir() + "/lock";
        mkdir(lockDir.c_str(), 01777);
        std::string error;
        if (!rig.start({"--time-scale", "0.05", "--lock-dir", lockDir}, error))
            ADD_FAILURE() << error;
    }
    std::string lockFile() const { return lockDir + "/LCK..modem"; }
    pid_t lockOwner() const
    {
        std::string why;
        return v92::lorvex::lockOwner(lockFile(), why);
    }
};

// The tests of the documented wvdial.conf: root and a mount namespace (skipped where there are
// none), the rig, and the file with the rig's port in it.
class DocumentedWvdial : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!privateMounts(why))
            GTEST_SKIP() << why;
        rig_.emplace();
        conf_ = documented(rig_->rig, "wvdial.conf");
    }
    std::optional<Rig> rig_;
    std::string conf_;
};

// pppd runs the peers file's connect command with the data port as its standard input and output;
// here the test holds the port as pppd would and runs that command as it is.
TEST(DocumentedDialers, ThePppdPeersFileAndItsChatScriptDial)
{
    Rig r;
    const std::string peers = proc::readFile(kExamples + "/ppp/peers/v92");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(peers, m, std::regex("\n" + kDocumentedPort + "\n"))) << peers;
    for (const char *option : {"\nlock\n", "\nlocal\n"})
        EXPECT_NE(peers.find(option), std::string::npos) << "the peers file lacks " << option;
    // Its link echoes outlast the longest limited hold V.92 grants (16 minutes).
    std::smatch interval, failures;
    ASSERT_TRUE(std::regex_search(peers, interval, std::regex("\nlcp-echo-interval ([0-9]+)\n")));
    ASSERT_TRUE(std::regex_search(peers, failures, std::regex("\nlcp-echo-failure ([0-9]+)\n")));
    EXPECT_GT(std::stoi(interval[1]) * std::stoi(failures[1]), 16 * 60);
    ASSERT_TRUE(std::regex_search(peers, m, std::regex("\nconnect \"([^\"]+)\"\n"))) << peers;
    const std::string connect = replaced(m[1].str(), "/etc/chatscripts/v92", kExamples + "/chatscripts/v92");
    ASSERT_NE(connect, m[1].str()) << "the connect command does not run /etc/chatscripts/v92";

    int farIn = -1, farOut = -1;
    ASSERT_TRUE(r.rig.startFarEnd({}, farIn, farOut));
    // Opened as pppd opens it: raw, and blocking once it is open.
    const int line = r.rig.openDialer();
    ASSERT_GE(line, 0);
    fcntl(line, F_SETFL, fcntl(line, F_GETFL) & ~O_NONBLOCK);
    const pid_t chat = r.rig.spawn({"/bin/sh", "-c", connect}, line, line);
    EXPECT_EQ(DataRig::waitEnd(chat, 20000), 0) << "chat did not get CONNECT:\n" << r.rig.serviceLog();
    EXPECT_TRUE(r.rig.waitStatus(connected)) << r.rig.serviceLog();
    EXPECT_TRUE(r.rig.logSays("the dialer dials 5550100\n")) << r.rig.serviceLog();

    // A line each way, where PPP's first frames would go.
    std::string got;
    ASSERT_TRUE(DataRig::writeAll(line, "from the dialer\r\n"));
    EXPECT_TRUE(DataRig::expect(farOut, "from the dialer\r\n", 5000, got)) << got;
    got.clear();
    ASSERT_TRUE(DataRig::writeAll(farIn, "from the far end\r\n"));
    EXPECT_TRUE(DataRig::expect(line, "from the far end\r\n", 5000, got)) << got;
    std::cout << "[   NOTE   ] stopped after CONNECT and a line each way: pppd itself needs the kernel's PPP "
                 "(/dev/ppp); PPP end to end is DataPort.PppAcrossAHeldCall\n";
    close(line);
    close(farIn);
    close(farOut);
}

// wvdial with the documented wvdial.conf: CONNECT, then the line it hands to pppd carries a line
// each way, and wvdial holds the serial lock meanwhile.
TEST_F(DocumentedWvdial, DialsAndCarriesALineEachWay)
{
    Rig &r = *rig_;
    const std::string &conf = conf_;
    int farIn = -1, farOut = -1;
    ASSERT_TRUE(r.rig.startFarEnd({}, farIn, farOut));
    const std::string heard = r.rig.dir() + "/heard";
    const std::string standIn = pppdStandIn(r.rig, heard);
    int aborted = 0;
    std::string got;
    for (int attempt = 0; attempt < kWvdialTries; ++attempt) {
        ASSERT_TRUE(r.rig.waitStatus(noCall)) << r.rig.serviceLog();
        Wvdial wvdial(r.rig, r.lockDir, conf, standIn, "wvdial" + std::to_string(attempt));
        std::optional<int> end;
        const bool data = proc::waitUntil(
            [&] {
                end = wvdial.ended();
                return end || DataRig::expect(farOut, "from the dialer\r\n", 50, got);
            },
            30s);
        if (end == -2) {
            ++aborted;
            continue;
        }
        ASSERT_TRUE(data && !end) << "wvdial (" << end.value_or(0) << "):\n" << wvdial.said() << r.rig.serviceLog();
        EXPECT_NE(wvdial.said().find("CONNECT"), std::string::npos) << wvdial.said();
        EXPECT_NE(wvdial.said().find("Carrier detected"), std::string::npos) << wvdial.said();
        EXPECT_TRUE(r.rig.status() && connected(*r.rig.status()));
        EXPECT_EQ(r.lockOwner(), wvdial.pid) << "wvdial does not hold " << r.lockFile();
        EXPECT_TRUE(r.rig.logSays("the dialer dials 5550100\n")) << r.rig.serviceLog();
        ASSERT_TRUE(DataRig::writeAll(farIn, "from the far end\r\n"));
        EXPECT_TRUE(proc::waitUntil([&] { return proc::readFile(heard) == "from the far end\r\n"; }))
            << proc::readFile(heard);
        std::cout << "[   NOTE   ] wvdial dialled, got CONNECT and handed the line to pppd, here a stand-in that "
                     "sent and heard a line: pppd itself needs the kernel's PPP (/dev/ppp). wvdial aborted on its own "
                  << aborted << " time(s) before\n";
        close(farIn);
        close(farOut);
        return;
    }
    FAIL() << "wvdial aborted on its own in each of " << kWvdialTries << " tries";
}

// Two dialers that follow the convention, both root's: the second is refused while the first
// holds the line, whatever exclusive mode cannot do against root.
TEST_F(DocumentedWvdial, TwoRootDialersNeverShareTheLine)
{
    Rig &r = *rig_;
    const std::string &conf = conf_;
    // The first keeps the line once it has it: its pppd, a stand-in, holds it.
    const std::string standIn = pppdStandIn(r.rig, r.rig.dir() + "/heard");
    for (int attempt = 0; attempt < kWvdialTries; ++attempt) {
        ASSERT_TRUE(r.rig.waitStatus(noCall)) << r.rig.serviceLog();
        Wvdial first(r.rig, r.lockDir, conf, standIn, "first" + std::to_string(attempt));
        std::optional<int> firstEnd;
        ASSERT_TRUE(proc::waitUntil([&] { return r.lockOwner() == first.pid || (firstEnd = first.ended()); }))
            << first.said() << r.rig.serviceLog();
        if (firstEnd == -2)
            continue;
        ASSERT_FALSE(firstEnd) << "the first wvdial ended before it held the line:\n" << first.said();
        Wvdial second(r.rig, r.lockDir, conf, "", "second" + std::to_string(attempt));
        const ::testing::AssertionResult refused = refusedBusy(second);
        if (first.ended() == -2)
            continue; // the first gave the line up by aborting: no test of the second
        EXPECT_TRUE(refused);
        EXPECT_EQ(r.rig.serviceLog().find("share the line"), std::string::npos) << r.rig.serviceLog();
        return;
    }
    FAIL() << "the first wvdial aborted on its own in each of " << kWvdialTries << " tries";
}

// A root program that takes no lock (the test, opening the port as a script would) gets one in
// its name from the service: a dialer that follows the convention then leaves the line to it, and
// the lock goes with the program.
TEST_F(DocumentedWvdial, ADialerWithoutALockGetsOneInItsNameThatHoldsWvdialBack)
{
    Rig &r = *rig_;
    const int line = r.rig.openDialer();
    ASSERT_GE(line, 0);
    ASSERT_TRUE(proc::waitUntil([&] { return r.lockOwner() == getpid(); })) << r.rig.serviceLog();
    EXPECT_TRUE(r.rig.logSays("took no lock: " + r.lockFile() + " now names it")) << r.rig.serviceLog();
    Wvdial wvdial(r.rig, r.lockDir, conf_, "", "wvdial");
    EXPECT_TRUE(refusedBusy(wvdial));
    close(line);
    EXPECT_TRUE(proc::waitUntil([&] { return access(r.lockFile().c_str(), F_OK) != 0; }))
        << "the lock in the dialer's name stayed after it left";
}

// What the convention cannot hold back: root's second opener that takes no lock. It shares the
// line, and the service's log names it beside the dialer, also when both come at once.
TEST(DialerLocks, OpenersBesideTheDialerAreNamed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only the superuser passes the terminal's exclusive mode";
    Rig r;
    // A program of its own that opens the port, as a script would (exec 3<>port).
    auto opener = [&] { return proc::spawn({"/bin/sh", "-c", "exec 3<>\"$0\" && exec sleep 30", r.rig.port()}); };
    auto holder = [&](int go) {
        const pid_t pid = fork();
        if (pid == 0) {
            char byte;
            if (read(go, &byte, 1) != 1)
                _exit(2);
            const int fd = ::open(r.rig.port().c_str(), O_RDWR | O_NOCTTY);
            pause();
            _exit(fd >= 0 ? 0 : 1);
        }
        return pid;
    };
    auto shared = [&](pid_t a, pid_t b) {
        const std::string log = r.rig.serviceLog();
        const size_t at = log.find("they share the line");
        return at != std::string::npos && log.find("process " + std::to_string(a)) != std::string::npos &&
            log.find("process " + std::to_string(b)) != std::string::npos;
    };
    // One after the other.
    const std::string firstTerminal = std::filesystem::read_symlink(r.rig.port());
    const pid_t first = opener();
    ASSERT_TRUE(proc::waitUntil([&] { return r.lockOwner() == first; })) << r.rig.serviceLog();
    const pid_t second = opener();
    EXPECT_TRUE(proc::waitUntil([&] { return shared(first, second); })) << r.rig.serviceLog();
    for (pid_t p : {first, second})
        proc::stopProcess(p, SIGKILL);
    // A fresh terminal under the link once they have gone.
    ASSERT_TRUE(proc::waitUntil([&] {
        std::error_code ec;
        return std::filesystem::read_symlink(r.rig.port(), ec) != firstTerminal && !ec;
    })) << r.rig.serviceLog();

    // Both at once, two of the test's own children (the test holds no descriptor of the port).
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t a = holder(go[0]), b = holder(go[0]);
    ASSERT_EQ(write(go[1], "ab", 2), 2);
    EXPECT_TRUE(proc::waitUntil([&] { return shared(a, b); })) << r.rig.serviceLog();
    for (pid_t p : {a, b}) {
        kill(p, SIGKILL);
        waitpid(p, nullptr, 0);
    }
    close(go[0]);
    close(go[1]);
}

} // namespace
} // namespace v92::lorvex::datatest
