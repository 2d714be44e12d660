// Text statics: the text painted in the colours the parent gives.
#include "text_static.h"
#include "gdi.h"

#include <QAccessibleWidget>
#include <QPainter>

namespace v92::platform {

namespace {
// Assistive technology reads a text static as static text.
QAccessibleInterface *accessibleTextStatic(const QString &, QObject *object)
{
    auto *text = dynamic_cast<TextStatic *>(object);
    return text != nullptr ? new QAccessibleWidget(text, QAccessible::StaticText) : nullptr;
}
} // namespace

TextStatic::TextStatic(QWidget *parent, Qt::Alignment alignment, bool wordWrap)
    : QFrame(parent), alignment_(alignment), wordWrap_(wordWrap)
{
    // It paints every pixel of itself, so a new text never repaints what lies under it (a group box).
    setAttribute(Qt::WA_OpaquePaintEvent);
    static const bool installed = [] {
        QAccessible::installFactory(accessibleTextStatic);
        return true;
    }();
    (void)installed;
}

void TextStatic::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    update(contentsRect());
}

// A text static asks its parent for its colours each time it paints (WM_CTLCOLORSTATIC): the text
// colour of the device context it is handed, and the brush it returns for its background.
void TextStatic::paintEvent(QPaintEvent *event)
{
    QColor text = palette().color(QPalette::WindowText);
    QColor background = palette().color(QPalette::Window);
    const HWND self = findHandle(this);
    Window *w = findWindow(self);
    if (const HDC hdc = w != nullptr ? createContext(self) : 0) {
        const auto brush = static_cast<HBRUSH>(
            SendMessage(w->parent, WM_CTLCOLORSTATIC, static_cast<WPARAM>(hdc), static_cast<LPARAM>(self)));
        if (const GdiObject *b = findObject(brush))
            background = toQColor(b->color);
        if (const DeviceContext *dc = findContext(hdc))
            text = toQColor(dc->textColor);
        releaseContext(hdc);
    }
    {
        QPainter painter(this);
        painter.fillRect(rect(), background);
    }
    QFrame::paintEvent(event); // the border over the background
    QPainter painter(this);
    painter.setPen(text);
    painter.setFont(font());
    painter.drawText(contentsRect(), static_cast<int>(alignment_) | (wordWrap_ ? Qt::TextWordWrap : 0), text_);
}

} // namespace v92::platform
