// A top-level window's title as the program sets it, an empty one included. Internal to the layer.
#pragma once

#include <QString>

class QWidget;

namespace v92::platform {

// Sets the title of a window. Qt's window-system plugins put the program's name where a title is
// empty; on X11 the window's title properties are made empty again each time Qt writes them (when
// the native window is made, when the title is set). A Wayland compositor is told the program's
// name: Qt's plugin offers no way to send it an empty title.
void setWindowTitle(QWidget *window, const QString &title);

} // namespace v92::platform
