// The layer's windows: each 32-bit window handle names a Qt widget and, for windows that a
// framework class owns, the procedure that receives its messages. Internal to the layer.
#pragma once

#include "message_target.h"
#include "winuser.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>

namespace v92::platform {

enum class ControlKind { Dialog, PushButton, DefPushButton, Edit, Static, Frame, Picture, UpDown, Other };

struct Window {
    HWND hwnd = 0;
    HWND parent = 0;
    int ctrlId = 0;
    ControlKind kind = ControlKind::Other;
    DWORD style = 0;
    DWORD exStyle = 0;
    QPointer<QWidget> widget;
    MessageTarget *target = nullptr;
    std::string text; // the window text as the API sees it, mnemonics included
    HICON icon = 0;
};

// Registers a widget under a new handle. The widget stays owned by Qt's parent tree.
HWND registerWindow(QWidget *widget, HWND parent, int ctrlId, ControlKind kind, DWORD style, DWORD exStyle);
void unregisterWindow(HWND hwnd);
// Looks a handle up; the pointer is valid on the window thread until the window is destroyed.
Window *findWindow(HWND hwnd);
HWND findHandle(const QWidget *widget);
// Every handle whose parent is the given one, in creation order.
std::vector<HWND> childWindows(HWND parent);
// Every dialog window, in creation order.
std::vector<HWND> dialogWindows();

// Delivers a message on the calling (window) thread: to the target, else to the default
// handling of the window's kind.
LRESULT deliverMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Keeps an edit's recorded text in step with what the user typed.
void syncText(Window &w);

// Applies the window text to its widget (button caption, label, edit).
void applyText(Window &w);
// Shows the widget of a top-level window as the ShowWindow command asks.
void applyShow(Window &w, int nCmdShow);

// Hooks for facilities that live in other files of the layer (tooltips, menus, paint).
using DefaultProcHook = std::function<bool(Window &, UINT, WPARAM, LPARAM, LRESULT &)>;
void addDefaultProcHook(DefaultProcHook hook);

} // namespace v92::platform
