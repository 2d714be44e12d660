// The up-down control: two arrows beside a buddy edit that step a whole number within a range and
// write it into the edit.
#include "commctrl.h"
#include "control_kind.h"

#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace v92::platform {
namespace {

class UpDownWidget : public QWidget {
public:
    UpDownWidget(DWORD style, QWidget *parent) : QWidget(parent), style_(style)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        for (int delta : {+1, -1}) {
            auto *arrow = new QToolButton(this);
            arrow->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
            arrow->setAutoRepeat(true);
            arrow->setFocusPolicy(Qt::NoFocus);
            arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            arrow->setAccessibleName(delta > 0 ? QStringLiteral("Up") : QStringLiteral("Down"));
            layout->addWidget(arrow);
            connect(arrow, &QToolButton::clicked, this, [this, delta] { step(delta); });
        }
    }

    // As on Windows, a new control runs from 100 down to 0 until a range is set.
    int lower = 100;
    int upper = 0;
    int pos = 0;
    HWND buddy = 0;

    void step(int delta)
    {
        syncFromBuddy();
        // The arrow towards the upper limit counts towards it whichever way the range runs.
        const int direction = upper >= lower ? delta : -delta;
        setPos(pos + direction);
    }

    void setPos(int value)
    {
        pos = std::clamp(value, std::min(lower, upper), std::max(lower, upper));
        if (buddy != 0 && (style_ & UDS_SETBUDDYINT))
            SetWindowTextA(buddy, std::to_string(pos).c_str()); // never thousands separators
    }

    // The number typed into the buddy becomes the position the arrows start from.
    void syncFromBuddy()
    {
        if (buddy == 0 || !(style_ & UDS_SETBUDDYINT))
            return;
        char text[32] = {};
        GetWindowTextA(buddy, text, sizeof text);
        char *end = nullptr;
        const long value = std::strtol(text, &end, 10);
        if (end != text)
            pos = static_cast<int>(value);
    }

private:
    DWORD style_;
};

// The arrow keys in the buddy press the arrows.
class ArrowKeys : public QObject {
public:
    explicit ArrowKeys(UpDownWidget *updown) : QObject(updown), updown_(updown) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Up && key != Qt::Key_Down)
            return false;
        updown_->step(key == Qt::Key_Up ? +1 : -1);
        return true;
    }

private:
    UpDownWidget *updown_;
};

QWidget *create(const ControlCreate &c, QWidget *host) { return new UpDownWidget(c.style, host); }

bool proc(Window &w, UINT msg, WPARAM, LPARAM lParam, LRESULT &result)
{
    auto *updown = static_cast<UpDownWidget *>(w.widget.data());
    switch (msg) {
    case UDM_SETRANGE:
        // The low word is the upper limit, the high word the lower one, both signed 16-bit.
        updown->upper = static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam)));
        updown->lower = static_cast<int16_t>(HIWORD(static_cast<uintptr_t>(lParam)));
        result = 0;
        return true;
    case UDM_GETRANGE:
        result = MAKELONG(static_cast<WORD>(updown->upper), static_cast<WORD>(updown->lower));
        return true;
    case UDM_SETPOS: {
        const int previous = updown->pos;
        updown->setPos(static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(lParam))));
        result = previous;
        return true;
    }
    case UDM_GETPOS:
        updown->syncFromBuddy();
        result = static_cast<WORD>(updown->pos);
        return true;
    case UDM_GETBUDDY:
        result = static_cast<LRESULT>(updown->buddy);
        return true;
    default:
        return false;
    }
}

// With UDS_AUTOBUDDY the buddy is the control made just before; UDS_ALIGNRIGHT puts the arrows
// against its right edge, inside the room it had.
void dialogReady(Window &w)
{
    if (!(w.style & UDS_AUTOBUDDY))
        return;
    Window *parent = findWindow(w.parent);
    if (parent == nullptr)
        return;
    const auto self = std::find(parent->children.begin(), parent->children.end(), w.hwnd);
    if (self == parent->children.begin() || self == parent->children.end())
        return;
    Window *buddy = findWindow(*(self - 1));
    if (buddy == nullptr)
        return;
    auto *updown = static_cast<UpDownWidget *>(w.widget.data());
    updown->buddy = buddy->hwnd;
    if (w.style & UDS_ALIGNRIGHT) {
        QRect r = buddy->widget->geometry();
        const int width = updown->width();
        r.setWidth(std::max(0, r.width() - width));
        buddy->widget->setGeometry(r);
        updown->setGeometry(r.right() + 1, r.top(), width, r.height());
    }
    if (w.style & UDS_ARROWKEYS)
        buddy->widget->installEventFilter(new ArrowKeys(updown));
}

} // namespace

const ControlKind upDownKind{.className = UPDOWN_CLASS, .create = create, .proc = proc, .dialogReady = dialogReady};

} // namespace v92::platform
