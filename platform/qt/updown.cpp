// The up-down control: two arrows beside a buddy edit that step a whole number within a range
// and write it into the edit.
#include "dialog_window.h"
#include "window_table.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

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
        const int lo = std::min(lower, upper);
        const int hi = std::max(lower, upper);
        pos = std::clamp(value, lo, hi);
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

    DWORD style_;
};

class ArrowKeys : public QObject {
public:
    ArrowKeys(UpDownWidget *updown) : QObject(updown), updown_(updown) {}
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

bool upDownProc(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    if (w.kind != ControlKind::UpDown)
        return false;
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
        (void)wParam;
        return false;
    }
}

} // namespace

QWidget *createUpDown(const ControlTemplate &c, QWidget *client)
{
    static const bool hooked = [] {
        addDefaultProcHook(upDownProc);
        return true;
    }();
    (void)hooked;
    return new UpDownWidget(c.style, client);
}

void finishUpDowns(HWND dialog)
{
    HWND previous = 0;
    for (HWND h : childWindows(dialog)) {
        Window *w = findWindow(h);
        if (w->kind == ControlKind::UpDown && previous != 0) {
            auto *updown = static_cast<UpDownWidget *>(w->widget.data());
            if (w->style & UDS_AUTOBUDDY) {
                updown->buddy = previous;
                QWidget *buddy = findWindow(previous)->widget;
                if (w->style & UDS_ALIGNRIGHT) {
                    // It sits against the buddy's right edge, which gives up that room.
                    QRect r = buddy->geometry();
                    const int width = updown->width();
                    r.setWidth(std::max(0, r.width() - width));
                    buddy->setGeometry(r);
                    updown->setGeometry(r.right() + 1, r.top(), width, r.height());
                }
                if (w->style & UDS_ARROWKEYS)
                    buddy->installEventFilter(new ArrowKeys(updown));
            }
        }
        previous = h;
    }
}

} // namespace v92::platform
