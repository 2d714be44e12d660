// Where a dialog or a message box opens over the window that owns it. Internal to the layer.
#pragma once

#include <QPoint>
#include <QSize>

class QWidget;

namespace v92::platform {

// The top-left corner for a window of `size` centred over the owner's window while that shows
// (else over the working area of its screen, the primary one without an owner), moved by `offset`
// and kept inside that working area: a box over a window in the screen's corner stays whole.
QPoint centredOver(const QWidget *owner, QSize size, QPoint offset = {});

} // namespace v92::platform
