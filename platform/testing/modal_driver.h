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

// Lets the window thread handle what comes (other threads' messages, sockets, timers) until `done`
// holds or the time runs out, sleeping while nothing comes: real time, for threads and processes,
// never for the layer's timers in tests. Returns false at once when the program was asked to end
// (SIGINT, SIGTERM). Returns `done()`.
bool pumpUntil(const std::function<bool()> &done, int timeoutMs = 5000);

// Whether the program was asked to end (SIGINT, SIGTERM): a program driven through its views stops
// driving it, and its windows are closing.
bool programEnding();

// How many top-level windows (dialogs) the layer has created so far.
int dialogsCreated();

} // namespace v92::platform::testing

namespace v92::platform::testing {
// Handles whatever is queued for the window thread now (posted messages, menu commands),
// without waiting for anything.
void processPending();
} // namespace v92::platform::testing
