// Statics: texts, pictures, rectangles and frames.
#include "control_kind.h"
#include "gdi.h"
#include "images.h"
#include "text_fit.h"
#include "text_static.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace v92::platform {
namespace {

// A static shows "&x" as an underlined x and "&&" as "&" unless it asks for no prefix; a label
// here shows the text as it would read.
QString displayText(const std::string &text, DWORD style)
{
    const QString in = QString::fromLocal8Bit(text.c_str());
    if (style & SS_NOPREFIX)
        return in;
    QString out;
    // Each '&' that has a character after it is dropped and that character kept, so "&File" reads
    // "File", "a&&b" reads "a&b", and a trailing '&' as in "a&" stays.
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == QLatin1Char('&') && i + 1 < in.size())
            ++i;
        out += in[i];
    }
    return out;
}

void setEdge(QFrame *frame, const ControlCreate &c)
{
    // The first matching style wins: a sunken edge over a raised one over a plain border; with
    // none of them the frame keeps its default look.
    if ((c.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE)) || (c.style & SS_SUNKEN))
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    else if (c.exStyle & WS_EX_DLGMODALFRAME)
        frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    else if (c.style & WS_BORDER)
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
}

// Rectangles are filled, frames outlined, in black, the shadow grey or white.
QFrame *makeShape(DWORD type, QWidget *host)
{
    auto *frame = new QFrame(host);
    const bool filled = type == SS_BLACKRECT || type == SS_GRAYRECT || type == SS_WHITERECT;
    // Anything that is neither black nor grey, the white rectangle and white frame, falls through
    // to white.
    const QColor colour = (type == SS_BLACKRECT || type == SS_BLACKFRAME) ? QColor(Qt::black)
        : (type == SS_GRAYRECT || type == SS_GRAYFRAME)                   ? frame->palette().color(QPalette::Dark)
                                                                          : QColor(Qt::white);
    QPalette palette = frame->palette();
    // A filled shape paints its background in the colour; an outline is a plain box, which draws
    // with the WindowText colour.
    palette.setColor(filled ? QPalette::Window : QPalette::WindowText, colour);
    frame->setPalette(palette);
    if (filled)
        frame->setAutoFillBackground(true);
    else
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
    return frame;
}

QWidget *create(const ControlCreate &c, QWidget *host)
{
    const DWORD type = c.style & SS_TYPEMASK;
    switch (type) {
    case SS_BLACKRECT:
    case SS_GRAYRECT:
    case SS_WHITERECT:
    case SS_BLACKFRAME:
    case SS_GRAYFRAME:
    case SS_WHITEFRAME: {
        QFrame *shape = makeShape(type, host);
        // Shapes take only a sunken edge, so a frame's own box outline is not replaced by a border
        // or raised edge.
        if (c.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE) || (c.style & SS_SUNKEN))
            setEdge(shape, c);
        return shape;
    }
    case SS_BITMAP:
    case SS_ICON: {
        auto *picture = new QLabel(host);
        // Icons are always 32 by 32 pixels; a bitmap keeps the size renderImage gives it when no
        // size is asked for.
        const QSize size = type == SS_ICON ? QSize(32, 32) : renderImage(c.imageId).size();
        picture->setPixmap(renderImage(c.imageId, size));
        picture->setAlignment(Qt::AlignCenter);
        setEdge(picture, c);
        return picture;
    }
    default: {
        // Any other type, SS_LEFT included, aligns left.
        const Qt::Alignment horizontal = type == SS_CENTER ? Qt::AlignHCenter
            : type == SS_RIGHT                             ? Qt::AlignRight
                                                           : Qt::AlignLeft;
        // A line centred top to bottom is one line, as on Windows; other texts wrap.
        auto *label = new TextStatic(host, horizontal | ((c.style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop),
            !(c.style & SS_CENTERIMAGE));
        setEdge(label, c);
        return label;
    }
    }
}

void showText(Window &w)
{
    // Only text statics show text; for shapes and pictures the cast yields null and the text stays
    // only in the record.
    if (auto *label = dynamic_cast<TextStatic *>(w.widget.data()))
        showFitted(label, displayText(w.text, w.style), w.font);
}

} // namespace

const ControlKind staticKind{.className = "Static", .create = create, .showText = showText};

} // namespace v92::platform
