// The desktop's session bus for tests: a bus of the test's own, and the desktop services a test
// stands in for on it (a notification server, a StatusNotifierItem watcher), each recording what
// the program asked of it.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace v92::platform::testing {

// How long a test waits for a bus round trip: never reached unless something is broken.
constexpr int kBusWaitMs = 10000;

// The running program's file name: how the desktop knows it (its menu entry, its icon's name).
inline std::string ProgramName()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const std::string exe(path, n > 0 ? static_cast<size_t>(n) : 0);
    return exe.substr(exe.rfind('/') + 1);
}

// A dbus-daemon of the test's own, with nothing to start on demand: DBUS_SESSION_BUS_ADDRESS names
// it while it lives (and is put back after), and the layer connects to it afresh. running() is
// false where no dbus-daemon could start.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus &) = delete;
    PrivateSessionBus &operator=(const PrivateSessionBus &) = delete;
    bool running() const { return pid_ > 0; }
    const std::string &address() const { return address_; }
    // Ends the daemon and lets the layer's connection go: the program is left with no bus.
    void stop();

private:
    int pid_ = -1;
    std::string folder_;
    std::string address_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// One call a notification server received, as it came.
struct NotificationCall {
    std::string method; // "Notify", "CloseNotification", "GetCapabilities"
    uint32_t id = 0;    // Notify: the id it was given back; CloseNotification: the id to close
    uint32_t replacesId = 0;
    std::string appName, appIcon, summary, body;
    std::vector<std::string> actions;         // key, label, key, label...
    std::map<std::string, std::string> hints; // each value as text ("2" for the urgency byte)
    int32_t timeout = 0;
};

// org.freedesktop.Notifications on the bus that the environment names, answered by the test.
class TestNotificationServer {
public:
    explicit TestNotificationServer(bool offersActions = true, bool offersMarkup = false);
    ~TestNotificationServer();
    bool registered() const;
    std::vector<NotificationCall> calls() const;
    std::vector<NotificationCall> calls(const std::string &method) const;
    // The user chose an action of a notification: ActionInvoked, then (as servers do after an
    // action, unless the notification is resident) NotificationClosed.
    void invokeAction(uint32_t id, const std::string &key, bool closes = true);
    // The notifications shown now (not closed, not replaced away), by id.
    std::vector<uint32_t> shown() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// org.kde.StatusNotifierWatcher on the bus that the environment names, answering from a thread of
// its own: items register with it; the test reads their properties and clicks them as a
// notification area would.
class TestStatusNotifierWatcher {
public:
    // With a host registered (a panel that shows the items), or a watcher alone.
    explicit TestStatusNotifierWatcher(bool hostRegistered = true);
    ~TestStatusNotifierWatcher();
    bool registered() const;
    // A host registering with the watcher, or its last one unregistering (a panel that starts, or
    // crashes): the watcher says so and signals it.
    void setHostRegistered(bool registered);
    // "SERVICE/PATH" of each item registered whose program is still on the bus, in order.
    std::vector<std::string> items() const;
    // A property of the first item, as text: strings as they are, object paths as paths, the
    // tooltip as its title; empty when it cannot be read.
    std::string itemProperty(const std::string &name) const;
    // Calls a method of the first item with a point (Activate, SecondaryActivate, ContextMenu).
    bool callItem(const std::string &method, int x = 0, int y = 0);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace v92::platform::testing
