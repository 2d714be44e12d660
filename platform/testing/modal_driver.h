// Driving modal dialogs from a test. A modal dialog's loop blocks its caller, as on
// Windows; a test takes its turn inside that loop through the modal hook.
#pragma once

#include <cstdint>
#include <functional>

namespace v92::platform::testing {

// Called on the window thread as soon as a modal loop runs, with the dialog's handle and
// template id. When the hook returns and the dialog is still running, the layer ends the
// loop so a test can never hang; the dialog's result is then left at -1.
using ModalHook = std::function<void(uint32_t hwnd, int templateId)>;
ModalHook setModalHook(ModalHook hook); // returns the one it replaced

// Lets the window thread handle what other threads sent it until `done` holds or the time
// runs out (real time: this waits for threads, not for timers). Returns `done()`.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// How many top-level windows (dialogs) the layer has created so far.
int dialogsCreated();

} // namespace v92::platform::testing

namespace v92::platform::testing {
// Handles whatever is queued for the window thread now (posted messages, menu commands),
// without waiting for anything.
void processPending();
} // namespace v92::platform::testing
