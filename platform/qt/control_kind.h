// A kind of control: what makes its widget, how it shows and reads its text, and the messages it
// answers of its own. A new kind is one file under controls/ that defines its ControlKind, and
// its line in controls/kinds.cpp; dialogs and CreateWindowExA then build it by class name.
// Internal to the layer.
#pragma once

#include "window.h"

#include <QRect>

#include <string>
#include <string_view>

namespace v92::platform {

// What a new control is made of: from a dialog template or from CreateWindowExA.
struct ControlCreate {
    int id = 0;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    QRect rect; // pixels in the parent's client area
    int imageId = 0;
};

struct ControlKind {
    const char *className;
    // Makes the widget inside `host`; the layer places it, registers it and sets its text after.
    QWidget *(*create)(const ControlCreate &c, QWidget *host) = nullptr;
    // Shows the window text (kept in the record) on the widget; null when the kind shows none.
    void (*showText)(Window &w) = nullptr;
    // Takes what the user typed back into the record's text; null when the user types nothing.
    void (*readText)(Window &w) = nullptr;
    // The kind's own messages: true when handled, with the result.
    bool (*proc)(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result) = nullptr;
    // Runs once every control of its dialog exists (an up-down control finds its buddy).
    void (*dialogReady)(Window &w) = nullptr;
    bool isDialog = false;
};

// The kinds of the layer, each defined in its own file under controls/ (dialogs under dialog/).
extern const ControlKind buttonKind;
extern const ControlKind editKind;
extern const ControlKind staticKind;
extern const ControlKind upDownKind;
extern const ControlKind tooltipKind;
extern const ControlKind tabKind;
extern const ControlKind dialogKind;

// The kind of a window class, compared without regard to case as Windows does; null if unknown.
const ControlKind *findControlKind(std::string_view className);

// Makes a control of its kind in the parent's client area: registered, placed, its font the
// parent's and its text shown. 0 when the kind is unknown or cannot be made on its own.
HWND createControl(const ControlKind &kind, const ControlCreate &c, HWND parent);

} // namespace v92::platform
