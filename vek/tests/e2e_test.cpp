// vek beside the simulated modem: the real library, a real lorvexd on a private socket, and
// the line played with lorvexctl. Waits are for the modem's events, never for timers.
#include "processes.h"
#include "seams_fixture.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace v92::platform::testing;
namespace fs = std::filesystem;
namespace proc = v92::lorvex::proc;

namespace {

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

class EndToEndTest : public VekSeams {
protected:
    void SetUp() override
    {
        VekSeams::SetUp();
        dir = fs::temp_directory_path() / ("vek-e2e-" + std::to_string(getpid()));
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        socket = (dir / "modem.sock").string();
        setenv("LORVEX_SOCKET", socket.c_str(), 1);
        setenv("V92_REGISTRY", (dir / "registry.sqlite").c_str(), 1);
        // The line runs five times faster than real time; vek's own clock is not involved.
        daemon = proc::spawn({(binDir() / "lorvexd").string(), "--socket", socket, "--time-scale", "0.2", "--quiet"});
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(socket); }, 10000)) << "lorvexd did not start";
    }

    void TearDown() override
    {
        if (daemon > 0) {
            kill(daemon, SIGTERM);
            waitpid(daemon, nullptr, 0);
        }
        fs::remove_all(dir);
        unsetenv("LORVEX_SOCKET");
        VekSeams::TearDown();
    }

    int Line(std::vector<std::string> args)
    {
        args.insert(args.begin(), {(binDir() / "lorvexctl").string(), "--socket", socket});
        return proc::runToEnd(args);
    }

    fs::path dir;
    std::string socket;
    pid_t daemon = 0;
};

TEST_F(EndToEndTest, WaitingCallAcceptedAndResumed)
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

        ASSERT_EQ(Line({"dial"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return enabled(IDC_OUTGOING); }, 20000)) << "no data call";
        steps.push_back("connected");

        ASSERT_EQ(Line({"call-waiting", "--caller", "Ann Smith 555-0100"}), 0);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 10000)) << "no pop-up";
        EXPECT_EQ(text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
        ASSERT_TRUE(pumpUntil([&] { return enabled(IDC_ACCEPT); }, 10000)) << "no granted hold";
        steps.push_back("offered");

        click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return text(IDC_ACCEPT) == "R&esume"; }, 10000)) << "not on hold";
        EXPECT_FALSE(enabled(IDC_REJECT));
        steps.push_back("held");

        click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) == FALSE; }, 10000)) << "not resumed";
        EXPECT_EQ(text(IDC_CALLER), "");
        steps.push_back("resumed");

        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(steps, (std::vector<std::string>{"connected", "offered", "held", "resumed"}));
    EXPECT_TRUE(boxes.empty());
    ASSERT_FALSE(sounds.empty());
    EXPECT_EQ(sounds[0].name, "VEKRing.wav");
}

// A second vek, started as a user would start it, finds this one running: it brings this one's
// window forward and ends at once.
TEST_F(EndToEndTest, SecondStartBringsTheRunningWindowForward)
{
    bool shown = false;
    int secondExit = -1;
    setModalHook([&](uint32_t hwnd, int) {
        ASSERT_FALSE(::IsWindowVisible(hwnd)) << "hidden to its tray icon";
        const pid_t second = proc::spawn({(binDir() / "vek").string()});
        ASSERT_GT(second, 0);
        int status = 0;
        const bool ended = pumpUntil([&] { return waitpid(second, &status, WNOHANG) == second; }, 20000);
        if (!ended) {
            kill(second, SIGKILL);
            waitpid(second, nullptr, 0);
        }
        ASSERT_TRUE(ended) << "the second vek did not end";
        secondExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        shown = pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 5000);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(secondExit, 0);
    EXPECT_TRUE(shown) << "the running vek's window came forward";
    EXPECT_TRUE(boxes.empty());
}

TEST_F(EndToEndTest, NoServiceMeansNoModem)
{
    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    daemon = 0;
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"No Modem Installed or Not compatible version available"});
}

} // namespace
