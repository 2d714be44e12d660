// A display for the measured programs: a virtual X server with a notification-area host, so that
// vek rests hidden to its tray icon as it does on a desktop, and shown windows really paint.
#pragma once

#include <sys/types.h>

#include <string>

struct xcb_connection_t;

namespace v92::bench {

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay &) = delete;
    VirtualDisplay &operator=(const VirtualDisplay &) = delete;

    // Starts Xvfb on a free display and takes the notification area's selection on it. False
    // with the reason when it cannot.
    bool start(int logFd, std::string &error);
    // ":N"
    const std::string &name() const { return name_; }

private:
    pid_t server_ = -1;
    xcb_connection_t *connection_ = nullptr;
    std::string name_;
};

} // namespace v92::bench
