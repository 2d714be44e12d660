// The images that back windows drawn through device contexts. Internal to the layer.
#pragma once

#include "winuser.h"

#include <QImage>

namespace v92::platform {
QImage *surfaceOf(HDC hdc);
QImage *surfaceOfWindow(HWND hwnd);
void dropSurface(HWND hwnd);
} // namespace v92::platform
