// Test seams of the layer's dialogs: a message box or file dialog that a test answers and records
// instead of a person, and the guard that puts a seam back however a test ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace v92::platform::testing {

struct MessageBoxCall {
    uint32_t owner = 0; // window handle, 0 for none
    std::string text;
    std::string caption;
    uint32_t type = 0; // MB_ flags as passed
};

// Called in place of the real box, on the window thread, while the caller waits: the responder may
// move the clock or send messages as a person's wait would allow. It returns the button id (IDOK).
// An empty responder restores the real box. Returns the responder it replaced.
using MessageBoxResponder = std::function<int(const MessageBoxCall &)>;
MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);

// A message box shown for real (no responder set), once it is on the screen: where it is, in
// screen pixels. The box closes (OK) when the watcher returns; the watcher may open another box
// meanwhile, as a second program would. Returns the watcher it replaced.
struct ShownMessageBox {
    uint32_t owner = 0;
    std::string caption;
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
};
using MessageBoxWatcher = std::function<void(const ShownMessageBox &)>;
MessageBoxWatcher setMessageBoxWatcher(MessageBoxWatcher watcher);

// Sets a seam for as long as the guard lives and puts back the one before when it goes, also when
// an assertion ends the test early:
//     Scoped boxes(setMessageBoxResponder, [&](const MessageBoxCall &c) { ...; return IDOK; });
class [[nodiscard]] Scoped {
public:
    template <class Value> Scoped(Value (*set)(Value), Value value)
    {
        Value previous = set(std::move(value));
        restore_ = [set, previous = std::move(previous)]() mutable { set(std::move(previous)); };
    }
    template <class Value, class Fn> Scoped(Value (*set)(Value), Fn fn) : Scoped(set, Value(std::move(fn))) {}
    ~Scoped()
    {
        if (restore_)
            restore_();
    }
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;

private:
    std::function<void()> restore_;
};

} // namespace v92::platform::testing
