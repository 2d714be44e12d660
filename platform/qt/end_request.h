// A request to end the program from outside (Ctrl+C, `kill`, the session ending): the program ends
// through its own shut-down, the way closing its windows ends it. Internal to the layer.
#pragma once

namespace v92::platform {

// Handles SIGINT and SIGTERM from now on (also when the program was started with them ignored, as
// a background job of a script is): on either, the program's top-level windows get WM_CLOSE, the
// window system's own dialogs open at the time close, and the waits of a driven program stop.
void endOnSignals();

// Whether such a request came. From then on a message box is not shown (it answers OK at once) and
// a modal loop that starts closes its dialog, so the program's shut-down cannot stop on a window
// no one will answer.
bool endRequested();

// What a request to end does; the signal handler's notifier calls it, tests may too.
void requestEnd();

} // namespace v92::platform
