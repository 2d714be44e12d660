// What receives a window's messages. The framework's CWnd is one; the layer's own controls
// without a framework object use the default procedure.
#pragma once

#include "winuser.h"

namespace v92::platform {

class MessageTarget {
public:
    virtual LRESULT windowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;

protected:
    ~MessageTarget() = default;
};

// Routes the window's messages to the target (null: back to the default procedure).
void setMessageTarget(HWND hwnd, MessageTarget *target);
// The default procedure of the layer's windows (DefWindowProc).
LRESULT defaultWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace v92::platform

namespace v92::platform {
// Creates a dialog's window and its controls from template `templateId`, owned by `owner`
// (0 for none); its messages go to `target`. 0 when there is no such template.
HWND createDialogWindow(int templateId, HWND owner, MessageTarget *target);
// Destroys a window and its children: each gets WM_DESTROY, then loses its handle.
void destroyWindow(HWND hwnd);
// Told by the layer when a window's handle goes away (the framework detaches its object).
void onWindowDestroyed(HWND hwnd);
// Runs a modal loop for the window until exitModalLoop is called for it.
void runModalLoop(HWND hwnd);
void exitModalLoop(HWND hwnd);
// Gives the focus to the dialog's first enabled control with a tab stop, if it has one.
void focusFirstTabStop(HWND dialog);
// The template id a dialog window was made from.
int dialogTemplateId(HWND hwnd);
// The application's file name without its extension.
const char *applicationTitle();
} // namespace v92::platform

namespace v92::platform {
// Creates a tooltip window owned by `owner` (0 on failure).
HWND createTooltipWindow(HWND owner, DWORD style);
// Mouse messages of a program's windows are offered to the framework first, as its message
// loop does with PreTranslateMessage; TRUE means the message was used up.
using PreTranslateHook = BOOL (*)(MSG *msg);
void setPreTranslateHook(PreTranslateHook hook);
} // namespace v92::platform
