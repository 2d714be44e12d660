// vek and kestine as programs of a Wayland session: a real compositor (weston, headless) started by
// the test, the programs on Qt's Wayland platform, the modem service on a private socket and a
// notification server of the test's own on a private session bus. Waits are for what the programs
// and the modem do, each with a deadline.
#include "desktop_bus.h"
#include "lorvex_codes.h"
#include "processes.h"
#include "seams_fixture.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace v92::platform::testing;
namespace fs = std::filesystem;
namespace proc = v92::lorvex::proc;

namespace {

// The folder of the running test binary, read from the /proc link; lorvexd, lorvexctl and the
// programs under test are started from there, so they must be built beside the test.
fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

constexpr int kWaitMs = 30000;

// A program on the PATH, as a shell finds it; empty when there is none.
std::string OnPath(const std::string &name)
{
    // With PATH unset the search falls back to /usr/bin then /bin; the first folder holding an
    // executable `name` wins.
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The loop runs while start <= size so the last entry is tried too: with PATH "/a:/b", start 0
    // gives end 2 ("/a"), start 3 gives end 5 ("/b"), then start 6 ends the loop.
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

// Whether a picture of a window whose title holds `title` was saved (any window when empty).
bool HasPicture(const fs::path &dir, const std::string &title = {})
{
    // With the error code a folder not yet made (no picture saved) yields no entries instead of
    // throwing; an empty title matches any file, since find("") is 0.
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(dir, ignored))
        if (entry.path().extension() == ".png" && entry.path().filename().string().find(title) != std::string::npos)
            return true;
    return false;
}

// SetUp brings up the compositor, the session bus, the notification server and lorvexd in that
// order, and TearDown undoes them; Start then runs one program against all of them.
class WaylandTest : public VekSeams {
protected:
    void SetUp() override
    {
        VekSeams::SetUp();
        char folder[] = "/tmp/v92-wayland-XXXXXX"; // mkdtemp makes it 0700, as a session's runtime folder is
        ASSERT_NE(::mkdtemp(folder), nullptr);
        runtime = folder;
        // Saved before any setenv and before the skips below, so TearDown restores the environment
        // even for a skipped test.
        SaveEnvironment({"XDG_RUNTIME_DIR", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LORVEX_SOCKET", "V92_REGISTRY",
            "V92_SOUND_LOG", "V92_SCREENSHOT_DIR", "V92_SCREENSHOT_INTERVAL_MS"});
        // Set before weston starts, so its socket wayland-v92 is made inside the runtime folder.
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string weston = OnPath("weston");
        if (weston.empty())
            GTEST_SKIP() << "weston is not installed";
        compositor = proc::spawn({weston, "--backend=headless-backend.so", "--socket=wayland-v92", "--idle-time=0",
                                     "--width=1024", "--height=768"},
            (runtime / "weston.log").string());
        const fs::path display = runtime / "wayland-v92";
        int status = 0;
        // Waits for the socket or for weston's exit, whichever comes first; the second fs::exists
        // turns an early exit into a failure.
        const bool up = compositor > 0 &&
            pumpUntil([&] { return fs::exists(display) || ::waitpid(compositor, &status, WNOHANG) == compositor; },
                kWaitMs) &&
            fs::exists(display);
        if (!up) {
            const std::string log = proc::readFile((runtime / "weston.log").string());
            // Only the log's first 400 characters go into the skip message.
            GTEST_SKIP() << "weston could not start its headless compositor: " << log.substr(0, 400);
        }
        // The programs are pointed at Wayland only once the compositor is known to be up.
        setenv("WAYLAND_DISPLAY", "wayland-v92", 1);
        setenv("QT_QPA_PLATFORM", "wayland", 1);

        // The bus comes first, since the notification server registers on it.
        bus = std::make_unique<PrivateSessionBus>();
        ASSERT_TRUE(bus->running()) << "no dbus-daemon for the session";
        server = std::make_unique<TestNotificationServer>();
        ASSERT_TRUE(server->registered());

        socket = (runtime / "modem.sock").string();
        setenv("LORVEX_SOCKET", socket.c_str(), 1);
        setenv("V92_REGISTRY", (runtime / "registry.sqlite").c_str(), 1);
        daemon = proc::spawn({(binDir() / "lorvexd").string(), "--socket", socket, "--time-scale", "0.2", "--quiet"});
        ASSERT_GT(daemon, 0);
        // The socket file appearing is taken as lorvexd being ready to answer.
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(socket); }, kWaitMs)) << "lorvexd did not start";
    }

    void TearDown() override
    {
        // Monitor opens the handle lazily; it is closed before lorvexd is stopped.
        if (modem != 0)
            ModemClose(modem);
        // Each pid is zeroed after stopping, and a test that already stopped its program sets it
        // to 0 itself.
        for (pid_t *p : {&program, &daemon, &compositor})
            if (*p > 0) {
                proc::stopProcess(*p, SIGTERM);
                *p = 0;
            }
        // The server goes before the bus it sits on.
        server.reset();
        bus.reset();
        // Names that were unset before the test are unset again rather than left empty.
        for (const auto &[name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ignored;
        fs::remove_all(runtime, ignored);
        VekSeams::TearDown();
    }

    void SaveEnvironment(const std::vector<std::string> &names)
    {
        for (const auto &name : names) {
            const char *value = std::getenv(name.c_str());
            saved.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        }
    }

    // Starts a program of the project on the compositor; its pictures and its output go into the
    // runtime folder.
    void Start(const std::string &name)
    {
        // Each program gets its own picture folder, e.g. runtime/vek-shots for "vek".
        shots = runtime / (name + "-shots");
        setenv("V92_SCREENSHOT_DIR", shots.c_str(), 1);
        setenv("V92_SOUND_LOG", "1", 1);
        setenv("V92_SCREENSHOT_INTERVAL_MS", "500", 1); // the shown windows, as they are, twice a second
        log = runtime / (name + ".log");
        program = proc::spawn({(binDir() / name).string()}, log.string());
        ASSERT_GT(program, 0);
    }

    bool ShowsAWindow()
    {
        // The program's exit ends the wait early, but the final HasPicture still makes that a
        // failure.
        return pumpUntil(
                   [&] { return HasPicture(shots) || ::waitpid(program, nullptr, WNOHANG) == program; }, kWaitMs) &&
            HasPicture(shots);
    }

    int Line(std::vector<std::string> args)
    {
        // {"dial"} becomes lorvexctl --socket <socket> dial; the tests expect 0 from runToEnd.
        args.insert(args.begin(), {(binDir() / "lorvexctl").string(), "--socket", socket});
        return proc::runToEnd(args);
    }

    // A value the modem reports, as vek queries it; -1 when the query fails.
    int32_t Monitor(uint32_t code)
    {
        if (modem == 0)
            modem = ModemOpen(ModemEnum(), [](uint32_t, uint32_t, const MODEM_EVENT_RECORD *) {});
        int32_t value = -1;
        MODEM_OUT_DESC out{&value};
        uint32_t length = 0;
        // Only a return of 1 counts as an answer; anything else gives -1, which no awaited value
        // equals.
        if (ModemMonitor(modem, code, nullptr, 0, &out, 8, &length) != 1)
            return -1;
        return value;
    }

    fs::path runtime, shots, log;
    std::string socket;
    pid_t compositor = 0, daemon = 0, program = 0;
    MODEM_HANDLE modem = 0;
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<TestNotificationServer> server;
    // Each saved name with its value, or nullopt when it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(WaylandTest, VekPopsUpRingsAndIsAnsweredFromTheNotice)
{
    Start("vek");
    ASSERT_TRUE(ShowsAWindow()) << "no window; vek said: " << proc::readFile(log.string());
    ASSERT_EQ(Line({"dial"}), 0);
    // The call-waiting signal is sent only once the data call is up.
    ASSERT_TRUE(pumpUntil(
        [&] { return Monitor(v92::lorvex::code::kMonHoldEvent) == v92::lorvex::code::kEventDataCall; }, kWaitMs))
        << "no data call";
    ASSERT_EQ(Line({"call-waiting", "--caller", "Ann Smith 555-0100"}), 0);

    NotificationCall notice;
    // The newest Notify call is kept; the wait ends when it carries six action entries.
    ASSERT_TRUE(pumpUntil(
        [&] {
            const auto notes = server->calls("Notify");
            if (notes.empty())
                return false;
            notice = notes.back();
            return notice.actions.size() == 6;
        },
        kWaitMs))
        << "no notice offering the call buttons; vek said: " << proc::readFile(log.string());
    EXPECT_EQ(notice.body, "Call received from: - Ann Smith 555-0100");
    EXPECT_TRUE(pumpUntil([&] { return HasPicture(shots, "VEK-Call-in-progress"); }, kWaitMs))
        << "the window did not come up with the call";
    EXPECT_EQ(notice.hints["desktop-entry"], "vek");
    EXPECT_NE(proc::readFile(log.string()).find("VEKRing.wav"), std::string::npos) << "it rang";

    // Invoking action "3" answers from the notice; success shows as the hold state waiting for the
    // call to resume.
    server->invokeAction(notice.id, "3");
    EXPECT_TRUE(pumpUntil(
        [&] { return Monitor(v92::lorvex::code::kMonHoldState) == v92::lorvex::code::kWaitingForCallResume; }, kWaitMs))
        << "the call was not accepted; vek said: " << proc::readFile(log.string());

    // program is zeroed so TearDown does not stop it a second time.
    EXPECT_EQ(proc::stopProcess(program, SIGTERM), 0) << "vek ends as on a session's end";
    program = 0;
    // The log must not show Qt failing to load its platform plugin.
    EXPECT_EQ(proc::readFile(log.string()).find("Could not load the Qt platform plugin"), std::string::npos);
}

TEST_F(WaylandTest, KestineShowsItsSheet)
{
    Start("kestine");
    ASSERT_TRUE(ShowsAWindow()) << "no window; kestine said: " << proc::readFile(log.string());
    // kestine must end with status 0 on SIGTERM, as vek does.
    EXPECT_EQ(proc::stopProcess(program, SIGTERM), 0);
    program = 0;
}

} // namespace
