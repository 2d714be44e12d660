// Test seams of the layer's dialogs: a message box or file dialog that a test answers and
// records instead of a person.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace v92::platform::testing {

struct MessageBoxCall {
    uint32_t owner = 0; // window handle, 0 for none
    std::string text;
    std::string caption;
    uint32_t type = 0; // MB_ flags as passed
};

// Called in place of the real box, on the window thread, while the caller waits: the
// responder may move the clock or send messages as a person's wait would allow. It returns
// the button id (IDOK). An empty responder restores the real box.
using MessageBoxResponder = std::function<int(const MessageBoxCall &)>;
void setMessageBoxResponder(MessageBoxResponder responder);

} // namespace v92::platform::testing
