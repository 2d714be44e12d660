// Drawing objects, device contexts and the surfaces that keep what was drawn: each window drawn
// into gets an image of its client area, shown over the window by an overlay that lets every click
// through, so lines drawn on one tick stay there as on Windows and screenshots show them, until the
// control repaints itself (shown again after it was hidden).
#include "gdi.h"
#include "control_kind.h"
#include "handle_table.h"
#include "images.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace v92::platform {
namespace {

struct Tables {
    HandleTable<GdiObject, 0x50000000u> objects;
    HandleTable<DeviceContext, 0x60000000u> contexts;
    std::map<int, HGDIOBJ> stock;
};

Tables &tables()
{
    static Tables t;
    return t;
}

HGDIOBJ addObject(GdiObject object) { return tables().objects.add(std::move(object)); }

// The overlay that shows a control's surface on top of what the control paints of itself.
class SurfaceOverlay : public QWidget {
public:
    SurfaceOverlay(QWidget *control, HWND hwnd) : QWidget(control), hwnd_(hwnd)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("surface"));
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (QImage *surface = surfaceOfWindow(hwnd_)) {
            QPainter painter(this);
            painter.drawImage(event->rect(), *surface, event->rect());
        }
    }

    // A control shown again after it was hidden (its page behind another tab, its window hidden)
    // repaints itself as it is: what was drawn into it outside painting goes, as on Windows, and
    // only its own background shows until the program draws again.
    void hideEvent(QHideEvent *) override { hidden_ = true; }
    void showEvent(QShowEvent *) override
    {
        if (!std::exchange(hidden_, false))
            return;
        if (QImage *surface = surfaceOfWindow(hwnd_))
            surface->fill(Qt::transparent);
        update();
    }

private:
    HWND hwnd_;
    bool hidden_ = false;
};

void complainAboutThread([[maybe_unused]] const char *caller)
{
#ifndef NDEBUG
    static std::set<std::string> told;
    if (told.insert(caller).second)
        std::fprintf(stderr,
            "v92 platform: %s was called from a thread other than the window thread; device contexts are "
            "window-thread only\n",
            caller);
#endif
}

// A font's pixel size for a LOGFONT height: a cell height (> 0) is the font's whole line, a character
// height (< 0) its em.
int pixelSizeFor(const QString &face, LONG height)
{
    if (height < 0)
        return static_cast<int>(-height);
    if (height == 0)
        return 11;
    int size = static_cast<int>(height);
    while (size > 1) {
        QFont f(face);
        f.setPixelSize(size);
        if (QFontMetrics(f).height() <= height)
            break;
        --size;
    }
    return size;
}

// Faces this desktop lacks, and those that stand in for them.
QString faceFor(const char *windowsFace)
{
    static const std::map<std::string, const char *> substitutes = {
        {"MS Sans Serif", "Cantarell"},
        {"MS Shell Dlg", "Cantarell"},
        // A timer's face: condensed, its digits all one width, so a running time never jumps.
        {"Small Fonts", "DejaVu Sans Condensed"},
    };
    const auto it = substitutes.find(windowsFace);
    return QString::fromLatin1(it != substitutes.end() ? it->second : windowsFace);
}

} // namespace

QRect rasterLine(QImage &surface, QPoint from, QPoint to, int width, QRgb colour)
{
    // A wide pen's footprint: a disc of its width, with its odd pixel towards the top left.
    const int low = -(width / 2);
    const int high = (width - 1) / 2;
    const double centre = (low + high) / 2.0;
    const double radius = width / 2.0;
    uchar *const bits = surface.bits();
    const qsizetype stride = surface.bytesPerLine();
    const int w = surface.width(), h = surface.height();
    int left = w, top = h, right = -1, bottom = -1;
    auto plot = [&](int px, int py) {
        for (int dy = low; dy <= high; ++dy) {
            const int sy = py + dy;
            if (sy < 0 || sy >= h)
                continue;
            auto *row = reinterpret_cast<QRgb *>(bits + sy * stride);
            for (int dx = low; dx <= high; ++dx) {
                const int sx = px + dx;
                if (sx < 0 || sx >= w)
                    continue;
                if (width > 2) {
                    const double ex = dx - centre, ey = dy - centre;
                    if (ex * ex + ey * ey > radius * radius)
                        continue;
                }
                row[sx] = colour;
                left = std::min(left, sx);
                right = std::max(right, sx);
                top = std::min(top, sy);
                bottom = std::max(bottom, sy);
            }
        }
    };
    // Bresenham's steps from one end to the other; a one-pixel pen leaves out the last point, as
    // Windows draws its lines, so a polyline's joins are drawn once; a wide pen covers both ends.
    const int dx = std::abs(to.x() - from.x()), dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
    int err = dx + dy;
    int px = from.x(), py = from.y();
    const auto step = [&] {
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    };
    // Pens of one and two pixels (a plot's curves, drawn twenty times a second) go a quicker way:
    // the steps go one way in each direction, so the pixels of the line that lie on the surface
    // follow one another, and what it covers spans from the first of them to the last; a
    // two-pixel pen's square needs no pixel checked while the whole line lies on the surface.
    const bool onSurface = std::min(from.x(), to.x()) + low >= 0 && std::max(from.x(), to.x()) + high < w &&
        std::min(from.y(), to.y()) + low >= 0 && std::max(from.y(), to.y()) + high < h;
    if (width == 1 || (width == 2 && onSurface)) {
        bool any = false;
        QPoint first, lastSet;
        for (;;) {
            const bool last = px == to.x() && py == to.y();
            if (last && width == 1)
                break;
            bool set = true;
            if (width == 2) {
                auto *row = reinterpret_cast<QRgb *>(bits + (py - 1) * stride);
                row[px - 1] = row[px] = colour;
                row = reinterpret_cast<QRgb *>(bits + py * stride);
                row[px - 1] = row[px] = colour;
            } else if (onSurface || (px >= 0 && px < w && py >= 0 && py < h)) {
                reinterpret_cast<QRgb *>(bits + py * stride)[px] = colour;
            } else {
                set = false;
            }
            if (set) {
                if (!any)
                    first = QPoint(px, py);
                any = true;
                lastSet = QPoint(px, py);
            }
            if (last)
                break;
            step();
        }
        if (!any)
            return {};
        return QRect(QPoint(std::min(first.x(), lastSet.x()) + low, std::min(first.y(), lastSet.y()) + low),
            QPoint(std::max(first.x(), lastSet.x()) + high, std::max(first.y(), lastSet.y()) + high));
    }
    while (true) {
        const bool last = px == to.x() && py == to.y();
        if (last && width == 1)
            break;
        plot(px, py);
        if (last)
            break;
        step();
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QColor toQColor(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }

GdiObject *findObject(HGDIOBJ handle) { return tables().objects.find(handle); }

HDC createContext(HWND window)
{
    if (findWindow(window) == nullptr)
        return 0;
    DeviceContext dc;
    dc.window = window;
    dc.pen = GetStockObject(BLACK_PEN);
    dc.brush = GetStockObject(WHITE_BRUSH);
    dc.font = GetStockObject(SYSTEM_FONT);
    return tables().contexts.add(dc);
}

DeviceContext *findContext(HDC hdc, const char *caller)
{
    if (!onWindowThread()) {
        complainAboutThread(caller);
        return nullptr;
    }
    return tables().contexts.find(hdc);
}

void releaseContext(HDC hdc)
{
    // What the context drew shows with one repaint, not one per line.
    if (DeviceContext *dc = tables().contexts.find(hdc); dc != nullptr && !dc->drawn.isEmpty())
        if (Window *w = findWindow(dc->window))
            surfaceChanged(*w, dc->drawn);
    tables().contexts.erase(hdc);
}

QRect clientArea(const Window &w)
{
    if (auto *frame = qobject_cast<QFrame *>(w.client.data())) {
        const QRect inner = frame->contentsRect();
        return {frame->mapTo(w.widget.data(), inner.topLeft()), inner.size()};
    }
    if (w.client != w.widget)
        return w.client->geometry();
    return w.widget->rect();
}

QImage &surfaceFor(Window &w)
{
    const QRect area = clientArea(w);
    const QSize size = area.size().expandedTo(QSize(1, 1));
    if (!w.surface || w.surface->size() != size) {
        auto resized = std::make_unique<QImage>(size, QImage::Format_ARGB32_Premultiplied);
        resized->fill(Qt::transparent);
        if (w.surface) {
            QPainter p(resized.get());
            p.drawImage(0, 0, *w.surface);
        }
        w.surface = std::move(resized);
    }
    // A dialog paints its surface itself; a control shows it through an overlay.
    if (w.kind != nullptr && !w.kind->isDialog) {
        auto *overlay = w.widget->findChild<SurfaceOverlay *>(QString(), Qt::FindDirectChildrenOnly);
        if (overlay == nullptr) {
            overlay = new SurfaceOverlay(w.widget, w.hwnd);
            overlay->show();
        }
        overlay->setGeometry(area);
        overlay->raise();
    }
    return *w.surface;
}

QImage &surfaceOf(DeviceContext &dc, Window &w)
{
    // Made ready once for a context's drawing: the lines of a tick then go straight into it.
    if (dc.surface == nullptr || dc.surface != w.surface.get())
        dc.surface = &surfaceFor(w);
    return *dc.surface;
}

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

void surfaceChanged(Window &w, const QRect &area)
{
    if (auto *overlay = w.widget->findChild<SurfaceOverlay *>(QString(), Qt::FindDirectChildrenOnly))
        overlay->update(area);
    else
        w.widget->update(area.translated(clientArea(w).topLeft()));
}

} // namespace v92::platform

using namespace v92::platform;

HDC BeginPaint(HWND hWnd, PAINTSTRUCT *ps)
{
    const HDC hdc = createContext(hWnd);
    if (ps != nullptr) {
        ps->hdc = hdc;
        ps->fErase = FALSE;
        GetClientRect(hWnd, &ps->rcPaint);
    }
    return hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT *ps)
{
    if (ps != nullptr)
        releaseContext(ps->hdc);
    return TRUE;
}

HDC GetDC(HWND hWnd) { return createContext(hWnd); }

int ReleaseDC(HWND, HDC hDC)
{
    if (findContext(hDC) == nullptr)
        return 0;
    releaseContext(hDC);
    return 1;
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color)
{
    GdiObject pen;
    pen.kind = GdiObject::Kind::Pen;
    pen.penStyle = iStyle;
    pen.penWidth = cWidth;
    pen.color = color;
    return addObject(pen);
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    GdiObject brush;
    brush.kind = GdiObject::Kind::Brush;
    brush.color = color;
    return addObject(brush);
}

HFONT CreateFontIndirectA(const LOGFONTA *lplf)
{
    if (lplf == nullptr)
        return 0;
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lplf->lfFaceName, LF_FACESIZE);
    GdiObject font;
    font.kind = GdiObject::Kind::Font;
    font.font = QFont(faceFor(face));
    font.font.setPixelSize(pixelSizeFor(font.font.family(), lplf->lfHeight));
    font.font.setBold(lplf->lfWeight >= FW_BOLD);
    font.font.setItalic(lplf->lfItalic != 0);
    font.font.setUnderline(lplf->lfUnderline != 0);
    return addObject(font);
}

BOOL DeleteObject(HGDIOBJ ho)
{
    GdiObject *object = findObject(ho);
    if (object == nullptr)
        return FALSE;
    if (!object->stock)
        tables().objects.erase(ho);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ h)
{
    const GdiObject *object = findObject(h);
    if (object == nullptr)
        return 0;
    switch (object->kind) {
    case GdiObject::Kind::Pen:
        return OBJ_PEN;
    case GdiObject::Kind::Brush:
        return OBJ_BRUSH;
    case GdiObject::Kind::Font:
        return OBJ_FONT;
    }
    return 0;
}

HGDIOBJ GetStockObject(int i)
{
    auto &stock = tables().stock;
    if (auto it = stock.find(i); it != stock.end())
        return it->second;
    GdiObject object;
    switch (i) {
    case WHITE_BRUSH:
    case BLACK_BRUSH:
    case NULL_BRUSH:
        object.kind = GdiObject::Kind::Brush;
        object.color = i == WHITE_BRUSH ? RGB(255, 255, 255) : RGB(0, 0, 0);
        object.penStyle = i == NULL_BRUSH ? PS_NULL : PS_SOLID;
        break;
    case WHITE_PEN:
    case BLACK_PEN:
    case NULL_PEN:
        object.color = i == WHITE_PEN ? RGB(255, 255, 255) : RGB(0, 0, 0);
        object.penStyle = i == NULL_PEN ? PS_NULL : PS_SOLID;
        break;
    case SYSTEM_FONT:
    case DEFAULT_GUI_FONT:
        object.kind = GdiObject::Kind::Font;
        object.font = QFont(QStringLiteral("Cantarell"));
        object.font.setPixelSize(11);
        break;
    default:
        return 0;
    }
    object.stock = true;
    const HGDIOBJ h = addObject(object);
    stock.emplace(i, h);
    return h;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    DeviceContext *dc = findContext(hdc);
    GdiObject *object = findObject(h);
    if (dc == nullptr || object == nullptr)
        return 0;
    HGDIOBJ *slot = object->kind == GdiObject::Kind::Pen ? &dc->pen
        : object->kind == GdiObject::Kind::Brush         ? &dc->brush
                                                         : &dc->font;
    return std::exchange(*slot, h);
}

BOOL MoveToEx(HDC hdc, int x, int y, POINT *lppt)
{
    DeviceContext *dc = findContext(hdc);
    if (dc == nullptr)
        return FALSE;
    if (lppt != nullptr)
        *lppt = {dc->position.x(), dc->position.y()};
    dc->position = QPoint(x, y);
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    DeviceContext *dc = findContext(hdc);
    Window *w = dc != nullptr ? findWindow(dc->window) : nullptr;
    if (w == nullptr)
        return FALSE;
    const GdiObject *pen = findObject(dc->pen);
    const QPoint from = dc->position;
    const QPoint to(x, y);
    dc->position = to;
    if (pen == nullptr || pen->penStyle == PS_NULL)
        return TRUE;
    dc->drawn |= rasterLine(surfaceOf(*dc, *w), from, to, std::max(1, pen->penWidth), toQColor(pen->color).rgb());
    return TRUE;
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    DeviceContext *dc = findContext(hdc);
    return dc != nullptr ? std::exchange(dc->textColor, color) : CLR_INVALID;
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    DeviceContext *dc = findContext(hdc);
    return dc != nullptr ? std::exchange(dc->bkColor, color) : CLR_INVALID;
}

COLORREF GetTextColor(HDC hdc)
{
    DeviceContext *dc = findContext(hdc);
    return dc != nullptr ? dc->textColor : CLR_INVALID;
}

COLORREF GetBkColor(HDC hdc)
{
    DeviceContext *dc = findContext(hdc);
    return dc != nullptr ? dc->bkColor : CLR_INVALID;
}

BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString, UINT c, const INT *)
{
    DeviceContext *dc = findContext(hdc);
    Window *w = dc != nullptr ? findWindow(dc->window) : nullptr;
    if (w == nullptr)
        return FALSE;
    QPainter painter(&surfaceOf(*dc, *w));
    QRect changed;
    if ((options & ETO_OPAQUE) && lprect != nullptr) {
        const QRect r(QPoint(lprect->left, lprect->top), QPoint(lprect->right - 1, lprect->bottom - 1));
        painter.fillRect(r, toQColor(dc->bkColor));
        changed = r;
    }
    if (lpString != nullptr && c > 0) {
        const GdiObject *font = findObject(dc->font);
        painter.setFont(font != nullptr ? font->font : QFont());
        painter.setPen(toQColor(dc->textColor));
        const QString text = QString::fromLocal8Bit(lpString, static_cast<qsizetype>(c));
        const QFontMetrics m(painter.font());
        painter.drawText(QPoint(x, y + m.ascent()), text);
        changed |= QRect(x, y, m.horizontalAdvance(text), m.height());
    }
    dc->drawn |= changed;
    return TRUE;
}

int FillRect(HDC hDC, const RECT *lprc, HBRUSH hbr)
{
    DeviceContext *dc = findContext(hDC);
    Window *w = dc != nullptr ? findWindow(dc->window) : nullptr;
    const GdiObject *brush = findObject(hbr);
    if (w == nullptr || brush == nullptr || lprc == nullptr)
        return 0;
    QPainter painter(&surfaceOf(*dc, *w));
    const QRect r(QPoint(lprc->left, lprc->top), QPoint(lprc->right - 1, lprc->bottom - 1));
    painter.fillRect(r, toQColor(brush->color));
    dc->drawn |= r;
    return 1;
}

DWORD GetSysColor(int nIndex)
{
    const QPalette palette = QApplication::palette();
    QColor c;
    switch (nIndex) {
    case COLOR_WINDOW:
        c = palette.color(QPalette::Base);
        break;
    case COLOR_WINDOWTEXT:
        c = palette.color(QPalette::WindowText);
        break;
    case COLOR_3DFACE:
        c = palette.color(QPalette::Window);
        break;
    case COLOR_3DSHADOW:
        c = palette.color(QPalette::Dark);
        break;
    default:
        return 0;
    }
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()), static_cast<BYTE>(c.blue()));
}

HBRUSH GetSysColorBrush(int nIndex)
{
    // One brush per system colour, never deleted, as the system's own.
    static std::map<int, HBRUSH> brushes;
    if (auto it = brushes.find(nIndex); it != brushes.end())
        return it->second;
    const HBRUSH h = CreateSolidBrush(GetSysColor(nIndex));
    findObject(h)->stock = true;
    brushes.emplace(nIndex, h);
    return h;
}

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
    DeviceContext *dc = findContext(hDC);
    Window *w = dc != nullptr ? findWindow(dc->window) : nullptr;
    const int id = imageIdOfIcon(hIcon);
    if (w == nullptr || id == 0)
        return FALSE;
    QPainter painter(&surfaceOf(*dc, *w));
    painter.drawPixmap(x, y, renderImage(id, {32, 32}));
    dc->drawn |= QRect(x, y, 32, 32);
    return TRUE;
}
