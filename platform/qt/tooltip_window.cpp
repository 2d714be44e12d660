// Tooltip windows: tools are windows with a string-table text; mouse messages relayed from
// the owner's loop pick the tool under the pointer (disabled windows included), and after a
// short rest on the layer's clock its text shows in a small window that wraps at the
// maximum width.
#include "cwnd.h"
#include "resources.h"
#include "seams.h"
#include "tooltip.h"
#include "window_table.h"

#include <QLabel>
#include <QToolTip>

#include <map>

namespace v92::platform {
namespace {

// Timer ids on the tooltip's own window, told apart by `wParam` in `WM_TIMER`: the first waits the
// rest before a tip shows, the second hides it once it has been shown for `AUTOPOP_MS`.
constexpr UINT_PTR TIMER_INITIAL = 1;
constexpr UINT_PTR TIMER_AUTOPOP = 2;
constexpr UINT INITIAL_DELAY_MS = 500;
constexpr UINT AUTOPOP_MS = 5000;

// One tooltip's state, keyed by its window in `tooltips()`. `current` is the tool last found under
// the pointer, `at` the pointer's last relayed position, and `popup` is made on first show and
// deleted on `WM_DESTROY`.
struct Tooltip {
    HWND owner = 0;
    bool active = false;
    int maxWidth = -1;
    std::vector<std::pair<HWND, UINT>> tools; // window and text id, in the order added
    HWND current = 0;
    POINT at{};
    QLabel *popup = nullptr;
};

std::map<HWND, Tooltip> &tooltips()
{
    static std::map<HWND, Tooltip> t;
    return t;
}

// The text of whichever popup is visible, shared by every tooltip; it is empty while none shows.
std::string &shownText()
{
    static std::string s;
    return s;
}

// Right and bottom edges are outside the window; a failed `GetWindowRect` counts as not containing
// the point.
bool contains(HWND tool, POINT pt)
{
    RECT r{};
    return GetWindowRect(tool, &r) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// Both timers are killed, so a pending show cannot fire after the tip is hidden.
void hide(HWND self, Tooltip &tip)
{
    KillTimer(self, TIMER_INITIAL);
    KillTimer(self, TIMER_AUTOPOP);
    if (tip.popup != nullptr && tip.popup->isVisible()) {
        tip.popup->hide();
        shownText().clear();
    }
}

void show(HWND self, Tooltip &tip)
{
    // Nothing shows when the current tool is gone, the tooltip is inactive, or its string is
    // missing or empty.
    auto it = std::find_if(tip.tools.begin(), tip.tools.end(), [&](auto &t) { return t.first == tip.current; });
    if (it == tip.tools.end() || !tip.active)
        return;
    const char *text = findString(it->second);
    if (text == nullptr || *text == '\0')
        return;
    if (tip.popup == nullptr) {
        tip.popup = new QLabel(nullptr, Qt::ToolTip);
        tip.popup->setObjectName(QStringLiteral("tooltip"));
        tip.popup->setPalette(QToolTip::palette());
        tip.popup->setAutoFillBackground(true);
        tip.popup->setFrameStyle(QFrame::Box | QFrame::Plain);
        tip.popup->setMargin(2);
    }
    const QString qtext = QString::fromLocal8Bit(text);
    tip.popup->setText(qtext);
    // One line when it fits; otherwise wrapped at the maximum width, as the tooltip does.
    const int chrome = 2 * (tip.popup->margin() + tip.popup->frameWidth());
    const int natural = tip.popup->fontMetrics().horizontalAdvance(qtext) + chrome;
    const bool wrap = tip.maxWidth > 0 && natural > tip.maxWidth;
    tip.popup->setWordWrap(wrap);
    tip.popup->setFixedWidth(wrap ? tip.maxWidth : natural);
    // An unwrapped label gives no height for a width, so its size hint decides.
    tip.popup->setFixedHeight(tip.popup->heightForWidth(tip.popup->width()) > 0
            ? tip.popup->heightForWidth(tip.popup->width())
            : tip.popup->sizeHint().height());
    tip.popup->move(tip.at.x, tip.at.y + 20); // below the pointer
    tip.popup->show();
    shownText() = text;
    // Every show restarts the autopop timer, including a re-show for new text.
    SetTimer(self, TIMER_AUTOPOP, AUTOPOP_MS, nullptr);
}

bool tooltipProc(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    auto it = tooltips().find(w.hwnd);
    // Windows that are not tooltips are left to the other hooks.
    if (it == tooltips().end())
        return false;
    const HWND self = w.hwnd;
    Tooltip &tip = it->second;
    result = 0;
    switch (msg) {
    case TTM_ACTIVATE:
        tip.active = wParam != 0;
        if (!tip.active)
            hide(self, tip);
        return true;
    case TTM_SETMAXTIPWIDTH:
        // The previous maximum is the result; any value up to 0 means no wrapping.
        result = tip.maxWidth;
        tip.maxWidth = static_cast<int>(lParam);
        return true;
    case TTM_ADDTOOLA:
        // A window added twice gets two entries; an update changes every entry for it.
        tip.tools.emplace_back(static_cast<HWND>(wParam), static_cast<UINT>(lParam));
        result = TRUE;
        return true;
    case TTM_UPDATETIPTEXTA:
        for (auto &tool : tip.tools)
            if (tool.first == static_cast<HWND>(wParam))
                tool.second = static_cast<UINT>(lParam);
        // A visible tip for that tool is shown again, to pick up its new text.
        if (tip.popup != nullptr && tip.popup->isVisible() && tip.current == static_cast<HWND>(wParam))
            show(self, tip);
        return true;
    case TTM_RELAYEVENT: {
        const auto *m = reinterpret_cast<const MSG *>(lParam);
        if (m == nullptr)
            return true;
        if (m->message != WM_MOUSEMOVE) {
            // Either button press hides the tip; other messages leave it alone.
            if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN)
                hide(self, tip);
            return true;
        }
        HWND under = 0;
        // Where tools overlap, the one added last wins.
        for (auto &tool : tip.tools)
            if (contains(tool.first, m->pt))
                under = tool.first;
        tip.at = m->pt;
        // Moving within one tool changes nothing but the position the popup will open at.
        if (under != tip.current) {
            hide(self, tip);
            tip.current = under;
            if (under != 0 && tip.active)
                SetTimer(self, TIMER_INITIAL, INITIAL_DELAY_MS, nullptr);
        }
        return true;
    }
    case WM_TIMER:
        // Both timers fire once: each is killed when it fires.
        KillTimer(self, static_cast<UINT_PTR>(wParam));
        if (wParam == TIMER_INITIAL)
            show(self, tip);
        else
            hide(self, tip);
        return true;
    case WM_DESTROY:
        hide(self, tip);
        delete tip.popup;
        // `tip` and `it` are invalid after this erase.
        tooltips().erase(it);
        return true;
    default:
        return false;
    }
}

} // namespace

HWND createTooltipWindow(HWND owner, DWORD /*style*/)
{
    // The hook is installed once, on the first tooltip created.
    static const bool hooked = [] {
        addDefaultProcHook(tooltipProc);
        return true;
    }();
    (void)hooked;
    Window *o = findWindow(owner);
    if (o == nullptr)
        return 0;
    // The tooltip's window is a hidden child of its owner; the tip itself shows in a popup.
    auto *anchor = new QWidget(o->widget);
    anchor->hide();
    const HWND h = registerWindow(anchor, owner, -1, ControlKind::Other, 0, 0);
    tooltips()[h].owner = owner;
    return h;
}

} // namespace v92::platform

namespace v92::platform::testing {
std::string shownTooltipText() { return shownText(); }
} // namespace v92::platform::testing
