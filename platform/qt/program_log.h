// What Qt itself says (warnings about the window manager, the keyboard grab, the runtime folder)
// goes into the program's log, which a person reads only when looking for a fault: V92_DEBUG set
// to anything but 0 shows it on stderr. What is wrong (Qt's critical and fatal messages) is always
// shown. Internal to the layer.
#pragma once

namespace v92::platform {

// From now on, Qt's messages go through the program's log, each line beginning with `program`.
void startProgramLog(const char *program);

// Whether the log is shown (V92_DEBUG).
bool programLogShown();

// Made the window system, or said in one line why there is none and ended the program with status
// 1: no display to show windows on, or one that cannot be reached (where Qt would abort).
void requireDisplay();
// The window system is made: a fatal message of Qt is no longer about the display.
void displayReached();

} // namespace v92::platform
