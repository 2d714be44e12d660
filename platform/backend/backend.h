// The layer's private interface between the framework and the Qt backend: what the framework
// needs of the window system beyond the API itself. Neither programs nor tests include it.
#pragma once

#include "winuser.h"

namespace v92::platform::backend {

// What receives a window's messages, as a window procedure does: the framework's CWnd is one.
// Its first message is WM_NCCREATE (for windows made with a target) and its last WM_NCDESTROY.
class MessageTarget {
public:
    virtual LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~MessageTarget() = default;
};

// Routes the window's messages to the target (null: back to the default procedure).
void setMessageTarget(HWND hwnd, MessageTarget *target);

// Creates a dialog from template `templateId`, as the dialog manager does: the window (owned by
// `parent`, or inside it when the template has WS_CHILD) with its controls, its messages going to
// `target` from WM_NCCREATE on; then WM_INITDIALOG, the focus to the first enabled tab stop when
// that returned TRUE, and the window shown when its style still says visible. 0 when there is no
// such template, or when the window did not survive its initialisation.
HWND createDialog(int templateId, HWND parent, MessageTarget *target);

// Runs a modal loop for the window until exitModalLoop is called for it; timers, posted and
// sent messages go on being handled meanwhile.
void runModalLoop(HWND hwnd);
void exitModalLoop(HWND hwnd);

// Mouse messages of a program's windows are offered to the framework first, as its message loop
// does with PreTranslateMessage; TRUE means the message was used up.
using PreTranslateHook = BOOL (*)(MSG *msg);
void setPreTranslateHook(PreTranslateHook hook);

// The window system of a program: made before InitInstance, gone when the program ends. A request
// to end (SIGTERM, SIGINT) closes the program's top-level windows as the session manager does.
class WindowSystem {
public:
    WindowSystem(int &argc, char **argv);
    ~WindowSystem();
    WindowSystem(const WindowSystem &) = delete;
    WindowSystem &operator=(const WindowSystem &) = delete;
    // The program's own message loop, until the program quits.
    int run();
};

} // namespace v92::platform::backend
