// The layer's windows: each 32-bit window handle names one record, which holds everything the
// layer keeps about that window (its widget, procedure, text, menus, drawing surface and its
// control's own state), so destroying the window drops all of it at once. Internal to the layer.
#pragma once

#include "backend.h"
#include "winuser.h"

#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;

namespace v92::platform {

struct ControlKind;

// What a control kind keeps for one of its windows beyond the widget (a tooltip's tools).
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND hwnd = 0;
    HWND parent = 0; // the parent of a child window, the owner of a pop-up
    int ctrlId = 0;
    const ControlKind *kind = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    QPointer<QWidget> widget;
    QPointer<QWidget> client; // where child windows go: the widget, or a dialog's area below its menu bar
    backend::MessageTarget *target = nullptr;
    std::string text;     // the window text as the API sees it, mnemonics included
    QFont font;           // the font the window's text is meant to be drawn in
    QFont dialogFont;     // the font of the dialog it was made in, back when WM_SETFONT takes its own away
    HFONT fontHandle = 0; // the font WM_SETFONT gave it, 0 for the dialog's
    HICON icon = 0;
    HMENU menu = 0;
    HMENU systemMenu = 0;
    int templateId = 0;               // a dialog's template
    int baseUnitX = 0, baseUnitY = 0; // a dialog's base units: what its dialog units are measured in
    QEventLoop *modalLoop = nullptr;
    std::unique_ptr<QImage> surface; // what device contexts drew into the window
    std::unique_ptr<ControlState> state;
    std::vector<HWND> children; // in creation order
    // What the text was last shown with (WM_SETTEXT): the same text in the same font, size and
    // style is not shown again.
    struct ShownText {
        std::string text;
        QFont font;
        QSize size;
        DWORD style = 0;
        int count = 0; // how many times, for tests
    } shown;
};

// Registers a widget under a new handle, as a child of (or owned by) `parent`.
Window &registerWindow(QWidget *widget, HWND parent, int ctrlId, const ControlKind *kind, DWORD style, DWORD exStyle);
// The record of a live window. Window-thread only: from another thread it finds nothing, and in a
// debug build says loudly which call was made from the wrong thread.
Window *findWindow(HWND hwnd, const char *caller = __builtin_FUNCTION());
HWND findHandle(const QWidget *widget);
// The nearest window of the layer at or above the widget.
HWND windowOf(const QWidget *widget);
// Every top-level window, in creation order.
std::vector<HWND> topLevelWindows();
bool onWindowThread();

// Destroys the window and its children (DestroyWindow).
bool destroyWindowTree(HWND hwnd);
// Called with each handle as its window goes, after WM_NCDESTROY, so facilities that keep
// something per window outside its record (the timers) let go of it.
void addDestroyObserver(std::function<void(HWND)> observer);

// Delivers a message on the window thread: to the target, else to the default procedure.
LRESULT deliverMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

} // namespace v92::platform
