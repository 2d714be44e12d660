// Device contexts: each window that is drawn into gets an image of its client size that backs it;
// what is drawn stays there until drawn over.
#include "gdi.h"
#include "images.h"
#include "window.h"

#include <QPainter>

namespace v92::platform {

QImage *surfaceOf(HDC hdc) { return surfaceOfWindow(static_cast<HWND>(hdc)); }

QImage *surfaceOfWindow(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    return w != nullptr ? w->surface.get() : nullptr;
}

void dropSurface(HWND hwnd)
{
    if (Window *w = findWindow(hwnd))
        w->surface.reset();
}

// The handle of a window's device context is the window's own handle.
HDC contextOf(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    const QSize size = w->widget->size().expandedTo(QSize(1, 1));
    if (!w->surface || w->surface->size() != size) {
        auto resized = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
        resized->fill(Qt::transparent);
        if (w->surface) {
            QPainter p(resized.get());
            p.drawImage(0, 0, *w->surface);
        }
        w->surface = std::move(resized);
    }
    return static_cast<HDC>(hwnd);
}

} // namespace v92::platform

HDC BeginPaint(HWND hWnd, PAINTSTRUCT *ps)
{
    const HDC hdc = v92::platform::contextOf(hWnd);
    if (ps != nullptr) {
        ps->hdc = hdc;
        ps->fErase = FALSE;
        GetClientRect(hWnd, &ps->rcPaint);
    }
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT *) { return TRUE; }
HDC GetDC(HWND hWnd) { return v92::platform::contextOf(hWnd); }
int ReleaseDC(HWND, HDC) { return 1; }

int GetSystemMetrics(int nIndex)
{
    switch (nIndex) {
    case SM_CXICON:
    case SM_CYICON:
        return 32;
    default:
        return 0;
    }
}

BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon)
{
    QImage *surface = v92::platform::surfaceOf(hDC);
    const int id = v92::platform::imageIdOfIcon(hIcon);
    if (surface == nullptr || id == 0)
        return FALSE;
    QPainter painter(surface);
    painter.drawPixmap(x, y, v92::platform::renderImage(id, {32, 32}));
    if (auto *w = v92::platform::findWindow(static_cast<HWND>(hDC)))
        w->widget->update();
    return TRUE;
}
