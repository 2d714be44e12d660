#include "display.h"
#include "processes.h"

#include <xcb/xcb.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace v92::bench {
VirtualDisplay::~VirtualDisplay()
{
    if (connection_ != nullptr)
        xcb_disconnect(connection_);
    stopProgram(server_);
}

bool VirtualDisplay::start(int logFd, std::string &error)
{
    // Xvfb picks a free display and writes its number to the pipe.
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    // Without -noreset the server starts afresh when its last client leaves, and tells its number
    // again to a pipe that is closed by then, which ends it.
    const std::vector<std::string> argv = {
        "/usr/bin/Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0", "1280x1024x24"};
    if (::access(argv[0].c_str(), X_OK) != 0) {
        error = "Xvfb is not installed";
        return false;
    }
    server_ = spawnProgram(argv, environmentWith({}), logFd, pipeFds[1]);
    ::close(pipeFds[1]);
    // The number comes in two writes, the digits and then the line's end; closing the pipe
    // between them would end the server.
    std::string number;
    pollfd p{pipeFds[0], POLLIN, 0};
    char c = 0;
    while (server_ > 0 && number.find('\n') == std::string::npos && ::poll(&p, 1, 10000) == 1 &&
        ::read(pipeFds[0], &c, 1) == 1)
        number += c;
    ::close(pipeFds[0]);
    if (number.empty() || number.back() != '\n') {
        error = "Xvfb did not start";
        return false;
    }
    number.pop_back();
    name_ = ":" + number;

    // The notification area is whoever owns the selection _NET_SYSTEM_TRAY_S0; owning it is what
    // makes programs see one (the icons that ask to dock are never drawn).
    int screenNumber = 0;
    connection_ = xcb_connect(name_.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) {
        error = "cannot connect to " + name_;
        return false;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    const xcb_window_t owner = xcb_generate_id(connection_);
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char *selectionName = "_NET_SYSTEM_TRAY_S0";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection_,
        xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(selectionName)), selectionName), nullptr);
    if (atom == nullptr) {
        error = "no tray selection atom";
        return false;
    }
    xcb_set_selection_owner(connection_, owner, atom->atom, XCB_CURRENT_TIME);
    std::free(atom);
    xcb_flush(connection_);
    return true;
}

} // namespace v92::bench
