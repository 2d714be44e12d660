// vek beside a real modem's back end: the real library, lorvexd --device on the
// pseudo-terminal of our AT modem emulator (lorvexemu), the call dialled with lorvexctl and
// the waiting call played on the emulator. Waits are for what vek shows and for what the
// emulator received, never for timers.
#include "processes.h"
#include "seams_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace v92::platform::testing;
namespace fs = std::filesystem;

namespace proc = v92::lorvex::proc;

namespace {

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Starts a program; its standard input from `input` (a descriptor, or -1 for /dev/null),
// its output to `output`.
pid_t spawn(const std::vector<std::string> &args, int input, const std::string &output)
{
    proc::Streams streams;
    streams.in = input;
    streams.outFile = output;
    return proc::spawn(args, streams);
}

void stop(pid_t &pid)
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = 0;
    }
}

std::string readAll(const fs::path &file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class EndToEndAtModemTest : public VekSeams {
protected:
    void SetUp() override
    {
        VekSeams::SetUp();
        dir = fs::temp_directory_path() / ("vek-e2e-at-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        socket = (dir / "modem.sock").string();
        setenv("LORVEX_SOCKET", socket.c_str(), 1);
        setenv("V92_REGISTRY", (dir / "registry.sqlite").c_str(), 1);
        int pipeFds[2];
        ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
        emulatorInput = pipeFds[1];
        emulator = spawn({(binDir() / "lorvexemu").string(), "--lines", (dir / "lines").string(), "--link",
                             (dir / "modem").string(), "--transcript", (dir / "transcript").string(), "--connect-ms",
                             "300", "--retrain-ms", "300", "--reply-ms", replyMs},
            pipeFds[0], (dir / "lorvexemu.out").string());
        close(pipeFds[0]);
        ASSERT_GT(emulator, 0);
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(dir / "modem"); }, 10000)) << "lorvexemu did not start";
        daemon = spawn({(binDir() / "lorvexd").string(), "--socket", socket, "--device", (dir / "modem").string(),
                           "--lock-dir", dir.string(), "--modem-lines", (dir / "lines").string(), "--guard-time", "200",
                           "--decision-time", "60"},
            -1, (dir / "lorvexd.log").string());
        ASSERT_GT(daemon, 0);
        // The socket file appears a moment before the service listens on it: wait for an answer.
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(socket) && Line({"status"}) == 0; }, 10000))
            << "lorvexd did not start\n"
            << story();
    }

    void TearDown() override
    {
        stop(daemon);
        if (emulatorInput >= 0)
            close(emulatorInput);
        stop(emulator);
        fs::remove_all(dir);
        unsetenv("LORVEX_SOCKET");
        VekSeams::TearDown();
    }

    int Line(std::vector<std::string> args)
    {
        args.insert(args.begin(), {(binDir() / "lorvexctl").string(), "--socket", socket});
        const pid_t pid = spawn(args, -1, (dir / "lorvexctl.out").string());
        int status = 0;
        if (pid <= 0 || waitpid(pid, &status, 0) != pid)
            return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Emulator(const std::string &command)
    {
        const std::string line = command + "\n";
        ASSERT_EQ(write(emulatorInput, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

    // The commands the emulator received, in order.
    std::vector<std::string> Received() const
    {
        std::vector<std::string> commands;
        std::istringstream lines(readAll(dir / "transcript"));
        for (std::string line; std::getline(lines, line);) {
            const size_t text = line.find("] ");
            if (text != std::string::npos)
                commands.push_back(line.substr(text + 2));
        }
        return commands;
    }

    bool Received(const std::string &command) const
    {
        const auto got = Received();
        return std::find(got.begin(), got.end(), command) != got.end();
    }

    std::string story() const
    {
        return "lorvexd:\n" + readAll(dir / "lorvexd.log") + "lorvexemu:\n" + readAll(dir / "transcript");
    }

    fs::path dir;
    std::string socket;
    std::string replyMs = "200"; // how long the remote takes to answer AT+PMHR
    pid_t daemon = 0;
    pid_t emulator = 0;
    int emulatorInput = -1;
};

TEST_F(EndToEndAtModemTest, WaitingCallPopsUpAndAcceptAndResumeReachTheModem)
{
    std::vector<std::string> steps;
    setModalHook([&](uint32_t hwnd, int) {
        auto text = [&](int id) {
            char buffer[300] = {};
            ::GetWindowTextA(::GetDlgItem(hwnd, id), buffer, sizeof buffer);
            return std::string(buffer);
        };
        auto enabled = [&](int id) { return ::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE; };
        auto click = [&](int id) { ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0); };

        ASSERT_EQ(Line({"dial", "555-0100"}), 0) << story();
        ASSERT_TRUE(pumpUntil([&] { return enabled(IDC_OUTGOING); }, 20000)) << "no data call\n" << story();
        EXPECT_TRUE(Received("ATD5550100"));
        steps.push_back("connected");

        Emulator("call-waiting --caller \"Ann Smith 555-0100\"");
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 10000)) << "no pop-up\n" << story();
        EXPECT_EQ(text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
        ASSERT_TRUE(pumpUntil([&] { return enabled(IDC_ACCEPT); }, 10000)) << "no granted hold\n" << story();
        EXPECT_TRUE(Received("+++"));
        EXPECT_TRUE(Received("AT+PMHR"));
        steps.push_back("offered");

        click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return text(IDC_ACCEPT) == "R&esume"; }, 10000)) << "not on hold\n" << story();
        EXPECT_TRUE(Received("AT+PMHF"));
        EXPECT_FALSE(enabled(IDC_REJECT));
        steps.push_back("held");

        click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) == FALSE; }, 10000)) << "not resumed\n" << story();
        const auto got = Received();
        const auto flash = std::find(got.begin(), got.end(), "AT+PMHF");
        EXPECT_NE(std::find(flash, got.end(), "ATO"), got.end()) << "no ATO after the flash\n" << story();
        steps.push_back("resumed");

        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(steps, (std::vector<std::string>{"connected", "offered", "held", "resumed"}));
    EXPECT_TRUE(boxes.empty());
}

size_t Count(const std::vector<std::string> &lines, const std::string &what)
{
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), what));
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

// The remote takes 2.5 s to answer the hold request of an outgoing call: the modem reports state 12
// all that while, and vek's poll reads it every second.
class EndToEndAtOutgoingTest : public EndToEndAtModemTest {
protected:
    EndToEndAtOutgoingTest() { replyMs = "2500"; }
};

// Every request for an outgoing call is an escape and a hold request on the line: one press of
// Outgoing Call must be one of each, whatever the poll reads while the remote answers.
TEST_F(EndToEndAtOutgoingTest, OnePressIsOneHoldRequestOnTheLine)
{
    std::vector<std::string> statuses;
    bool held = false;
    setModalHook([&](uint32_t hwnd, int) {
        auto text = [&](int id) {
            char buffer[300] = {};
            ::GetWindowTextA(::GetDlgItem(hwnd, id), buffer, sizeof buffer);
            return std::string(buffer);
        };
        auto enabled = [&](int id) { return ::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE; };
        ASSERT_EQ(Line({"dial", "555-0100"}), 0) << story();
        ASSERT_TRUE(pumpUntil([&] { return enabled(IDC_OUTGOING); }, 20000)) << "no data call\n" << story();

        ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(IDC_OUTGOING), BN_CLICKED), 0);
        for (int second = 0; second < 10; ++second) {
            advanceClock(1000);
            statuses.push_back(text(IDC_STATUS));
        }
        held = pumpUntil([&] { return text(IDC_ACCEPT) == "R&esume"; }, 15000);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_FALSE(statuses.empty()) << "the window never ran: " << ::testing::PrintToString(Boxes());
    EXPECT_EQ(statuses[0], "Outgoing Call Requested") << "the poll saw the request on its way";
    EXPECT_TRUE(held) << "the remote granted the hold\n" << story();
    const auto got = Received();
    EXPECT_EQ(Count(got, "AT+PMHR"), 1u) << story();
    EXPECT_EQ(Count(got, "+++"), 1u) << story();
    EXPECT_EQ(Count(readAll(dir / "lorvexd.log"), "control 7 "), 1u) << story();
    EXPECT_TRUE(boxes.empty());
}

} // namespace
