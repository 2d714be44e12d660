// The programs as a person starts them: from a terminal without a display; without a modem on a
// desktop, both at once; and the tours of a run without a display, stopped with Ctrl+C or SIGTERM.
#include "child_process.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace v92::programs_test;
using namespace std::chrono_literals;

namespace {

// Long enough never to matter on a loaded machine, short enough to end a broken test.
constexpr auto kGuard = 30s;

// A private folder of the test: the session's runtime folder, the registry, the modem's socket.
class Scratch {
public:
    // mkdtemp replaces the X's and creates the folder with mode 0700; the destructor removes the
    // folder and everything in it.
    Scratch()
    {
        char name[] = "/tmp/v92programs.XXXXXX";
        dir_ = ::mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(dir_); }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
};

// Splits on '\n' without keeping the separators: "a\nb\n" gives two lines, "a\n\nb" gives three
// with an empty middle one, and empty text gives none.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return out;
}

// name is the test's suffix, chosen by the generator lambda; program is what the stderr line must
// start with, before ": ".
struct NoDisplayCase {
    const char *name;
    const char *program;
    const char *path;
    const char *display; // DISPLAY, or null for none
    const char *says;    // how the one line goes on after the program's name
};

class NoDisplayTest : public ::testing::TestWithParam<NoDisplayCase> {};

TEST_P(NoDisplayTest, SaysSoInOneLineAndEndsWithStatusOne)
{
    Scratch scratch;
    ChildOptions options;
    // QT_QPA_PLATFORM and WAYLAND_DISPLAY are unset so DISPLAY alone decides which display the
    // program tries; a null display in the case unsets DISPLAY too.
    options.env = {
        {"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"XDG_RUNTIME_DIR", scratch.dir()}};
    options.env["DISPLAY"] =
        GetParam().display != nullptr ? std::optional<std::string>(GetParam().display) : std::nullopt;
    options.stderrFile = scratch.path("stderr");
    const Child child = start({GetParam().path}, options);
    ASSERT_GT(child.pid, 0);
    const auto status = waitForExit(child.pid, kGuard);
    // A child still running at the guard is killed before the assertion below, so a failed test
    // leaves no process behind.
    if (!status)
        killAndReap(child.pid);
    ASSERT_TRUE(status) << "it did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "it was killed by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    const auto said = lines(readFile(scratch.path("stderr")));
    ASSERT_EQ(said.size(), 1u) << readFile(scratch.path("stderr"));
    // rfind with position 0 is a starts-with test: the one line must begin with the program's
    // name, a colon, a space and the case's words.
    EXPECT_EQ(said[0].rfind(std::string(GetParam().program) + ": " + GetParam().says, 0), 0u) << said[0];
}

// A display no server answers on: far past any a test machine runs.
constexpr const char *kDeadDisplay = ":64999";

INSTANTIATE_TEST_SUITE_P(Programs, NoDisplayTest,
    ::testing::Values(NoDisplayCase{"vek", "vek", VEK_PATH, nullptr, "no display"},
        NoDisplayCase{"kestine", "kestine", KESTINE_PATH, nullptr, "no display"},
        NoDisplayCase{"vek_unreachable", "vek", VEK_PATH, kDeadDisplay, "cannot open the display :64999"},
        NoDisplayCase{"kestine_unreachable", "kestine", KESTINE_PATH, kDeadDisplay, "cannot open the display :64999"}),
    [](const auto &info) { return std::string(info.param.name); });

// An X server of the test's own, with no window manager: windows stand where the programs put them,
// with the titles they give them.
class XServer {
public:
    // Xvfb is given -displayfd 3 and writes the number of the display it chose, ended by a
    // newline, to that descriptor; the parent reads it byte by byte, waiting up to 20 s for each
    // byte. An empty display_ means no number came.
    XServer()
    {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(ready[1], 3); // dup2 clears close-on-exec: Xvfb writes its display number here
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
                static_cast<char *>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        std::string number;
        pollfd p{ready[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(ready[0]);
        if (!number.empty())
            display_ = ":" + number;
    }
    // The connection is closed before the server is sent SIGTERM; a server still there after the
    // guard is killed and reaped.
    ~XServer()
    {
        if (connection_ != nullptr)
            xcb_disconnect(connection_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(pid_, kGuard))
                killAndReap(pid_);
        }
    }
    const std::string &display() const { return display_; }

    // From now on, the windows mapped at the top level are seen.
    bool watchTopLevel()
    {
        // Selecting SubstructureNotify on the root makes the server send a MapNotify for each
        // child of the root that is mapped, which, with no window manager, is each top-level
        // window. The flush sends the request before any wait.
        connection_ = xcb_connect(display_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_))
            return false;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        return true;
    }

    struct Shown {
        std::string title;
        int x, y, width, height;
    };

    // Waits for the next top-level window to be mapped; its title and place.
    std::optional<Shown> nextMapped(std::chrono::milliseconds deadline)
    {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (true) {
            // Queued events are taken first; only when none is queued does it sleep on the
            // connection's descriptor for the time left until the one deadline.
            xcb_generic_event_t *event = xcb_poll_for_event(connection_);
            if (event == nullptr) {
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
                if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                    return std::nullopt;
                continue;
            }
            // Masking the top bit, which marks an event sent by another client, treats such a
            // MapNotify like one from the server. Every event is freed here, since xcb gives it to
            // the caller.
            const bool mapped = (event->response_type & 0x7F) == XCB_MAP_NOTIFY;
            const xcb_window_t window = mapped ? reinterpret_cast<xcb_map_notify_event_t *>(event)->window : 0;
            std::free(event);
            if (mapped && window != 0)
                return describe(window);
        }
    }

private:
    // Shown starts zeroed, so a failed reply leaves an empty title or a zero geometry. WM_NAME is
    // read up to 1024 32-bit units, 4096 bytes, of any type.
    Shown describe(xcb_window_t window)
    {
        Shown shown{};
        auto *name = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 1024), nullptr);
        if (name != nullptr) {
            shown.title.assign(static_cast<const char *>(xcb_get_property_value(name)),
                static_cast<size_t>(xcb_get_property_value_length(name)));
            std::free(name);
        }
        auto *geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (geometry != nullptr) {
            // A top-level window's parent is the root, so x and y are its place on the screen.
            shown.x = geometry->x;
            shown.y = geometry->y;
            shown.width = geometry->width;
            shown.height = geometry->height;
            std::free(geometry);
        }
        return shown;
    }

    pid_t pid_ = -1;
    std::string display_;
    xcb_connection_t *connection_ = nullptr;
    xcb_window_t root_ = 0;
};

TEST(NoModemTest, BothProgramsStartedTogetherShowTheirBoxesApartWithTheirOwnTitlesAndSayWhereTheyLooked)
{
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.watchTopLevel());
    Scratch scratch;
    const std::string socket = scratch.path("modem.sock"); // no service listens there
    const std::string runtime = scratch.path("runtime");
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    std::map<std::string, pid_t> running;
    // Both programs are started before any window is awaited, so they run together, sharing one
    // runtime folder, one registry and one socket path on which nothing listens.
    for (const auto &[program, path] : {std::pair{"vek", VEK_PATH}, std::pair{"kestine", KESTINE_PATH}}) {
        ChildOptions options;
        options.env = {{"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", x.display()},
            {"XDG_RUNTIME_DIR", runtime}, {"LORVEX_SOCKET", socket}, {"V92_REGISTRY", scratch.path("registry.sqlite")}};
        options.stderrFile = scratch.path(std::string(program) + ".stderr");
        running[program] = start({path}, options).pid;
        ASSERT_GT(running[program], 0);
    }
    std::map<std::string, XServer::Shown> boxes;
    // Keyed by title, so a second window with a title already seen adds nothing; the loop ends at
    // two distinct titles or when the guard passes with no window mapped.
    while (boxes.size() < 2) {
        const auto shown = x.nextMapped(kGuard);
        if (!shown)
            break;
        boxes.emplace(shown->title, *shown);
    }
    // Both programs are ended before any check, so a failing assertion below leaves no child
    // running.
    for (const auto &[program, pid] : running) {
        ::kill(pid, SIGTERM);
        if (!waitForExit(pid, kGuard))
            killAndReap(pid);
    }
    // Each program's first box carries the program's name as its whole title.
    ASSERT_EQ(boxes.count("vek"), 1u) << "vek's box, titled \"vek\" and nothing more";
    ASSERT_EQ(boxes.count("kestine"), 1u) << "kestine's box, titled \"kestine\" and nothing more";
    const auto &a = boxes["vek"];
    const auto &b = boxes["kestine"];
    EXPECT_NE(std::make_pair(a.x, a.y), std::make_pair(b.x, b.y)) << "one box exactly over the other";
    // The one-instance lock and the boxes' places were held while they ran; nothing of them stays.
    std::vector<std::string> left;
    // Only files count: folders the programs made may stay, but any file left in the runtime
    // folder after SIGTERM fails the check.
    for (const auto &entry : fs::recursive_directory_iterator(runtime))
        if (!entry.is_directory())
            left.push_back(entry.path().string());
    EXPECT_TRUE(left.empty()) << "left behind: " << (left.empty() ? std::string() : left.front());
    for (const char *program : {"vek", "kestine"}) {
        const auto said = lines(readFile(scratch.path(std::string(program) + ".stderr")));
        ASSERT_EQ(said.size(), 1u) << program << ": " << readFile(scratch.path(std::string(program) + ".stderr"));
        // The one stderr line must start with the program's name and the socket it tried, and name
        // lorvexd somewhere in it.
        EXPECT_EQ(said[0].rfind(std::string(program) + ": no modem service at " + socket, 0), 0u) << said[0];
        EXPECT_NE(said[0].find("lorvexd"), std::string::npos) << said[0];
    }
}

// The modem service on a socket of the scratch folder, for as long as the guard lives.
class Service {
public:
    // ready_ is true only when the child started and its socket appeared within the guard. The
    // registry is the same file the tests give the programs.
    Service(const Scratch &scratch, const std::string &socket)
    {
        ChildOptions options;
        options.env = {{"V92_REGISTRY", scratch.path("registry.sqlite")}};
        pid_ = start({LORVEXD_PATH, "--socket", socket, "--quiet"}, options).pid;
        ready_ = pid_ > 0 && awaitFile(socket, kGuard);
    }
    ~Service()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGTERM);
        if (!waitForExit(pid_, kGuard))
            killAndReap(pid_);
    }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(TitleTest, TheConsolesSheetShowsTheTitleTheConsoleGivesItAndNothingAppended)
{
    XServer x;
    ASSERT_FALSE(x.display().empty()) << "Xvfb did not start";
    ASSERT_TRUE(x.watchTopLevel());
    Scratch scratch;
    const std::string socket = scratch.path("modem.sock");
    Service service(scratch, socket);
    ASSERT_TRUE(service.ready()) << "lorvexd did not start";
    ChildOptions options;
    options.env = {{"QT_QPA_PLATFORM", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"DISPLAY", x.display()},
        {"XDG_RUNTIME_DIR", scratch.dir()}, {"LORVEX_SOCKET", socket},
        {"V92_REGISTRY", scratch.path("registry.sqlite")}};
    const pid_t console = start({KESTINE_PATH}, options).pid;
    ASSERT_GT(console, 0);
    std::vector<std::string> titles;
    // Windows are collected until one with "Kestine" in its title is mapped. The last one must
    // then carry exactly the expected title, with nothing added.
    while (true) {
        const auto shown = x.nextMapped(kGuard);
        if (!shown)
            break;
        titles.push_back(shown->title);
        if (shown->title.find("Kestine") != std::string::npos)
            break;
    }
    ::kill(console, SIGTERM);
    const auto status = waitForExit(console, kGuard);
    if (!status)
        killAndReap(console);
    ASSERT_FALSE(titles.empty()) << "no window showed";
    EXPECT_EQ(titles.back(), "Kestine V.92 Line Console");
    // Checked after the kill: SIGTERM must end the console with status 0, not by the signal
    // itself.
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "SIGTERM closes the sheet";
}

struct TourCase {
    const char *name;
    const char *path;
    const char *running; // a line the tour prints once it is driving the program
    int signal;
};

class TourStopTest : public ::testing::TestWithParam<TourCase> {};

TEST_P(TourStopTest, EndsWithinASecondOfTheSignalAlsoWhenStartedWithCtrlCIgnored)
{
    Scratch scratch;
    const std::string socket = scratch.path("modem.sock");
    ChildOptions common;
    // The offscreen platform lets the tours run with no display at all.
    common.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", scratch.dir()}, {"LORVEX_SOCKET", socket},
        {"V92_REGISTRY", scratch.path("registry.sqlite")}, {"V92_SCREENSHOT_DIR", std::nullopt}};
    Service service(scratch, socket);
    ASSERT_TRUE(service.ready()) << "lorvexd did not start";

    ChildOptions options = common;
    options.ignoreSigint = true; // as a background job of a script inherits it
    options.pipeStdout = true;
    options.stderrFile = scratch.path("tour.stderr");
    fs::create_directories(scratch.path("shots"));
    const Child tour = start({GetParam().path, scratch.path("shots")}, options);
    ASSERT_GT(tour.pid, 0);
    std::string said;
    // The tour's stdout is read until the case's line shows it is driving the program, so the
    // signal comes mid-tour; what was read goes into the failure message.
    const bool driving = awaitLine(tour.stdoutFd, GetParam().running, kGuard, &said);
    if (!driving)
        killAndReap(tour.pid);
    ASSERT_TRUE(driving) << "the tour did not get going:\n" << said << readFile(scratch.path("tour.stderr"));

    ::kill(tour.pid, GetParam().signal);
    // One second, not the guard: the test's claim is that the tour ends within a second of the
    // signal. A tour that left SIGINT ignored would still be running and fail here.
    const auto status = waitForExit(tour.pid, 1s);
    if (!status)
        killAndReap(tour.pid);
    ::close(tour.stdoutFd);
    ASSERT_TRUE(status) << "still running a second after the signal";
    // WIFEXITED tells an orderly exit, after the signal was handled, from death by the signal's
    // default action.
    EXPECT_TRUE(WIFEXITED(*status)) << "it did not end by itself but by signal " << WTERMSIG(*status);
}

INSTANTIATE_TEST_SUITE_P(Tours, TourStopTest,
    ::testing::Values(TourCase{"vek_SIGINT", VEK_TOUR_PATH, "vek-2-main-window-online", SIGINT},
        TourCase{"vek_SIGTERM", VEK_TOUR_PATH, "vek-2-main-window-online", SIGTERM},
        TourCase{"kestine_SIGINT", KESTINE_TOUR_PATH, "kestine-1-statistics-port-closed", SIGINT},
        TourCase{"kestine_SIGTERM", KESTINE_TOUR_PATH, "kestine-1-statistics-port-closed", SIGTERM}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
