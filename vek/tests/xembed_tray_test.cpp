// vek on X11: it runs on a virtual X server (Xvfb) with no tray and shows its window; 3 s later the
// test takes the screen's tray selection and announces itself as a tray manager does (the MANAGER
// client message), vek's icon asks it to dock while the window hides, and when the tray goes the
// window comes back.
// Waits are on the X server's events and the programs, each with a deadline.
#include "processes.h"
#include "seams_fixture.h"

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
namespace proc = v92::lorvex::proc;
using namespace v92::platform::testing;

namespace {

fs::path binDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

constexpr int kWaitMs = 30000;

xcb_atom_t Atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

class XEmbedTrayTest : public VekSeams {
protected:
    void SetUp() override
    {
        VekSeams::SetUp();
        char folder[] = "/tmp/v92-xembed-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir = folder;
        // Xvfb picks a free display and writes its number to the descriptor.
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        server = ::fork();
        if (server == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(fds[1], 3);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24", "-nolisten", "tcp", nullptr);
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char ch = 0;
        while (number.find('\n') == std::string::npos && ::poll(&p, 1, kWaitMs) == 1 && ::read(fds[0], &ch, 1) == 1)
            number += ch;
        ::close(fds[0]);
        if (number.empty() || number.back() != '\n')
            GTEST_SKIP() << "Xvfb could not start";
        number.pop_back();
        display = ":" + number;
        connection = xcb_connect(display.c_str(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;

        socket = (dir / "modem.sock").string();
        daemon = proc::spawn({(binDir() / "lorvexd").string(), "--socket", socket, "--quiet"});
        ASSERT_GT(daemon, 0);
        ASSERT_TRUE(pumpUntil([&] { return fs::exists(socket); }, kWaitMs)) << "lorvexd did not start";
    }

    void TearDown() override
    {
        for (pid_t *p : {&program, &daemon})
            if (*p > 0)
                proc::stopProcess(*p, SIGTERM);
        if (connection != nullptr)
            xcb_disconnect(connection);
        if (server > 0) {
            ::kill(server, SIGTERM);
            ::waitpid(server, nullptr, 0);
        }
        std::error_code ignored;
        fs::remove_all(dir, ignored);
        VekSeams::TearDown();
    }

    // The next event of the X server, within the deadline; null after it.
    xcb_generic_event_t *NextEvent(std::chrono::steady_clock::time_point deadline)
    {
        while (true) {
            if (xcb_generic_event_t *e = xcb_poll_for_event(connection))
                return e;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                    .count();
            if (left <= 0)
                return nullptr;
            pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        }
    }

    bool Mapped(xcb_window_t window)
    {
        xcb_get_window_attributes_reply_t *attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
        const bool mapped = attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        return mapped;
    }

    // vek's main window: a top-level window whose class is vek's and whose title is empty (vek's
    // boxes have titles), the one mapped when one is; 0 while there is none.
    xcb_window_t VekMainWindow()
    {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection, xcb_query_tree(connection, screen->root), nullptr);
        if (tree == nullptr)
            return 0;
        xcb_window_t found = 0;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            if (Property(children[i], XCB_ATOM_WM_CLASS).rfind("vek", 0) != 0 ||
                !Property(children[i], XCB_ATOM_WM_NAME).empty())
                continue;
            if (found == 0 || Mapped(children[i]))
                found = children[i];
        }
        std::free(tree);
        return found;
    }

    bool VekWindowMapped(bool &found)
    {
        const xcb_window_t window = VekMainWindow();
        found = window != 0;
        return found && Mapped(window);
    }

    // A property of a window as text, of any type; empty when it is empty or missing.
    std::string Property(xcb_window_t window, xcb_atom_t property)
    {
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        const std::string value = reply != nullptr
            ? std::string(static_cast<const char *>(xcb_get_property_value(reply)),
                  static_cast<size_t>(xcb_get_property_value_length(reply)))
            : std::string();
        std::free(reply);
        return value;
    }

    // vek on the test's X server, with the test's service and no session bus: the XEmbed tray is the
    // only notification area there can be.
    void StartVek()
    {
        setenv("DISPLAY", display.c_str(), 1);
        setenv("LORVEX_SOCKET", socket.c_str(), 1);
        setenv("V92_REGISTRY", (dir / "registry.sqlite").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        const char *bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::string savedBus = bus != nullptr ? bus : "";
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        log = (dir / "vek.log").string();
        program = proc::spawn({(binDir() / "vek").string()}, log);
        unsetenv("QT_QPA_PLATFORM");
        unsetenv("DISPLAY");
        if (bus != nullptr)
            setenv("DBUS_SESSION_BUS_ADDRESS", savedBus.c_str(), 1);
        ASSERT_GT(program, 0);
    }

    fs::path dir;
    std::string display, socket, log;
    pid_t server = 0, daemon = 0, program = 0;
    xcb_connection_t *connection = nullptr;
    xcb_screen_t *screen = nullptr;
};

// Without a notification area vek shows its window from the start: in the screen's top-left
// corner, as its template places it, and with no title at all until a call gives it one (Qt would
// write the program's name there).
TEST_F(XEmbedTrayTest, WithoutATrayTheWindowShowsInTheCornerWithAnEmptyTitle)
{
    ASSERT_NO_FATAL_FAILURE(StartVek());
    bool found = false;
    ASSERT_TRUE(pumpUntil([&] { return VekWindowMapped(found); }, kWaitMs)) << "vek said: " << proc::readFile(log);
    const xcb_window_t window = VekMainWindow();
    xcb_translate_coordinates_reply_t *at = xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr);
    ASSERT_NE(at, nullptr);
    EXPECT_EQ(std::make_pair(at->dst_x, at->dst_y), std::make_pair(int16_t{0}, int16_t{0}));
    std::free(at);
    EXPECT_EQ(Property(window, Atom(connection, "_NET_WM_NAME")), "") << "the title a window manager shows";
    EXPECT_EQ(Property(window, XCB_ATOM_WM_NAME), "");
}

TEST_F(XEmbedTrayTest, ATrayComingLaterDocksTheIconAndHidesTheWindowUntilItGoes)
{
    ASSERT_NO_FATAL_FAILURE(StartVek());
    bool found = false;
    ASSERT_TRUE(pumpUntil([&] { return VekWindowMapped(found); }, kWaitMs))
        << "no tray: vek shows its window; vek said: " << proc::readFile(log);

    std::this_thread::sleep_for(std::chrono::seconds(3)); // the panel comes later, as at a login

    // Take the tray selection and announce it, as a tray manager does.
    const xcb_window_t owner = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t selection = Atom(connection, "_NET_SYSTEM_TRAY_S0");
    const xcb_atom_t opcode = Atom(connection, "_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(connection, owner, selection, XCB_CURRENT_TIME);
    xcb_client_message_event_t manager{};
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = screen->root;
    manager.type = Atom(connection, "MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = owner;
    xcb_send_event(
        connection, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
    xcb_flush(connection);

    // An icon asks the manager to dock it: a _NET_SYSTEM_TRAY_OPCODE message, opcode 0.
    bool docked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!docked) {
        xcb_generic_event_t *e = NextEvent(deadline);
        if (e == nullptr)
            break;
        if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(e);
            docked = m->type == opcode && m->data.data32[1] == 0;
        }
        std::free(e);
    }
    EXPECT_TRUE(docked) << "no icon asked to dock; vek said: " << proc::readFile(log);
    EXPECT_TRUE(pumpUntil([&] { return !VekWindowMapped(found) && found; }, kWaitMs))
        << "the window did not go back into hiding";

    // The panel goes (its tray window with it): the icon is gone, and the window stands in for it.
    xcb_destroy_window(connection, owner);
    xcb_flush(connection);
    EXPECT_TRUE(pumpUntil([&] { return VekWindowMapped(found); }, kWaitMs))
        << "the window did not come back; vek said: " << proc::readFile(log);
}

} // namespace
