// Drawing objects, device contexts and the surfaces that keep what was drawn into a window.
// Internal to the layer.
#pragma once

#include "window.h"
#include "wingdi.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRect>

namespace v92::platform {

struct GdiObject {
    enum class Kind { Pen, Brush, Font } kind = Kind::Pen;
    bool stock = false;
    int penStyle = PS_SOLID;
    int penWidth = 1;
    COLORREF color = 0;
    QFont font; // a font's face and size as this desktop draws them
};

struct DeviceContext {
    HWND window = 0;
    HPEN pen = 0;
    HBRUSH brush = 0;
    HFONT font = 0;
    QPoint position; // the current position, where the next line starts
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    QRect drawn;               // what this context drew, shown when it is released
    QImage *surface = nullptr; // the window's surface, once the context has drawn
};

QColor toQColor(COLORREF color);
// Draws a line into an image as Windows draws it with a solid pen of this width, without smoothing;
// the pixels it set.
QRect rasterLine(QImage &surface, QPoint from, QPoint to, int width, QRgb colour);
GdiObject *findObject(HGDIOBJ handle);
// A device context of a window, with the stock pen, brush and font selected. Window-thread only:
// from another thread findContext finds nothing and a debug build says so.
HDC createContext(HWND window);
DeviceContext *findContext(HDC hdc, const char *caller = __builtin_FUNCTION());
void releaseContext(HDC hdc);

// The window's client area in its widget's coordinates: inside its border.
QRect clientArea(const Window &w);
// What has been drawn into the window, the size of its client area (made on first use).
QImage &surfaceFor(Window &w);
QImage *surfaceOfWindow(HWND hwnd);
// The window's surface for a context's drawing, made ready on its first.
QImage &surfaceOf(DeviceContext &dc, Window &w);
void dropSurface(HWND hwnd);
// Shows what was just drawn into the window: its part of the client area is painted again.
void surfaceChanged(Window &w, const QRect &area);

} // namespace v92::platform
