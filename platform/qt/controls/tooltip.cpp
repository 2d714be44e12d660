// Tooltips: tools are windows with a text; mouse messages relayed from the owner's loop pick the
// tool under the pointer (disabled windows included), and after a short rest on the layer's clock
// its text shows in a small window that wraps at the maximum width.
#include "commctrl.h"
#include "control_kind.h"
#include "resources.h"
#include "seams.h"

#include <QLabel>
#include <QToolTip>

#include <algorithm>
#include <string>

namespace v92::platform {
namespace {

// Both timers run on the tooltip's own window, and WM_TIMER tells them apart by these ids: the
// first ends the rest before a tip shows, the second ends the time a shown tip stays up.
constexpr UINT_PTR TIMER_INITIAL = 1;
constexpr UINT_PTR TIMER_AUTOPOP = 2;
constexpr UINT INITIAL_DELAY_MS = 500;
constexpr UINT AUTOPOP_MS = 5000;

// The text of the tip now on screen, shared by every tooltip in the process; it is empty while
// none shows. show() sets it, hide() and the destructor clear it, and shownTooltipText() reads it.
std::string &tipOnShow()
{
    static std::string s;
    return s;
}

// A tool is matched by its window alone; a non-zero textId wins over text when the tip shows.
struct Tool {
    HWND window = 0;
    UINT textId = 0;  // a string-table text, loaded when the tip shows
    std::string text; // or the text itself
};

// Made on the first message the tooltip gets. Nothing shows until TTM_ACTIVATE turns active on; a
// maxWidth of zero or less means no wrapping; current is the tool window under the pointer, or 0;
// at is the last relayed pointer position.
struct TooltipState : ControlState {
    bool active = false;
    int maxWidth = -1;
    std::vector<Tool> tools; // in the order added
    HWND current = 0;
    POINT at{};
    QLabel *popup = nullptr;
    // A tooltip destroyed while its tip is up must not leave its text recorded as shown.
    ~TooltipState() override
    {
        if (popup != nullptr && popup->isVisible())
            tipOnShow().clear();
        delete popup;
    }
};

// Only TTF_IDISHWND tools reach here, so uId is the tool's window. A text pointer that
// IS_INTRESOURCE accepts is a string id; a null one leaves both fields empty, and such a tool
// never shows a tip.
Tool toolOf(const TOOLINFOA *ti)
{
    Tool tool;
    tool.window = static_cast<HWND>(ti->uId);
    if (ti->lpszText != nullptr && IS_INTRESOURCE(ti->lpszText))
        tool.textId = static_cast<UINT>(reinterpret_cast<uintptr_t>(ti->lpszText));
    else if (ti->lpszText != nullptr)
        tool.text = ti->lpszText;
    return tool;
}

// Half-open on the right and bottom: for a window from x 10 to 20, x 10 is inside and x 20 is not.
// A failed GetWindowRect counts as outside.
bool contains(HWND tool, POINT pt)
{
    RECT r{};
    return GetWindowRect(tool, &r) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

// Killing both timers stops a pending rest from showing a tip later; the shared text is cleared
// only when a tip was actually up.
void hide(HWND self, TooltipState &tip)
{
    KillTimer(self, TIMER_INITIAL);
    KillTimer(self, TIMER_AUTOPOP);
    if (tip.popup != nullptr && tip.popup->isVisible()) {
        tip.popup->hide();
        tipOnShow().clear();
    }
}

// Shows nothing when the current window is not a tool, the tooltip is inactive, or the text is
// empty or missing from the string table.
void show(HWND self, TooltipState &tip)
{
    auto it = std::find_if(tip.tools.begin(), tip.tools.end(), [&](auto &t) { return t.window == tip.current; });
    if (it == tip.tools.end() || !tip.active)
        return;
    const char *text = it->textId != 0 ? findString(it->textId) : it->text.c_str();
    if (text == nullptr || *text == '\0')
        return;
    // Made once and kept: a parentless ToolTip-flagged label that the state deletes.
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
    // Without wrapping heightForWidth can give no usable height, so the size hint stands in.
    const int height = tip.popup->heightForWidth(tip.popup->width());
    tip.popup->setFixedHeight(height > 0 ? height : tip.popup->sizeHint().height());
    tip.popup->move(tip.at.x, tip.at.y + 20); // below the pointer
    tip.popup->show();
    tipOnShow() = text;
    // Each show restarts the stay-up time; its WM_TIMER hides the tip.
    SetTimer(self, TIMER_AUTOPOP, AUTOPOP_MS, nullptr);
}

// A left or right button press hides any tip; other non-move messages change nothing.
void relay(HWND self, TooltipState &tip, const MSG *m)
{
    if (m->message != WM_MOUSEMOVE) {
        if (m->message == WM_LBUTTONDOWN || m->message == WM_RBUTTONDOWN)
            hide(self, tip);
        return;
    }
    // Every tool is tested and the last match kept, so where tools overlap the one added later
    // wins.
    HWND under = 0;
    for (auto &tool : tip.tools)
        if (contains(tool.window, m->pt))
            under = tool.window;
    tip.at = m->pt;
    // Moving within the same tool only updates the position; the rest is not restarted.
    if (under != tip.current) {
        hide(self, tip);
        tip.current = under;
        if (under != 0 && tip.active)
            SetTimer(self, TIMER_INITIAL, INITIAL_DELAY_MS, nullptr);
    }
}

QWidget *create(const ControlCreate &, QWidget *host)
{
    // The tooltip's window is a hidden child of its owner; the tip itself shows in a pop-up.
    auto *anchor = new QWidget(host);
    anchor->hide();
    return anchor;
}

bool proc(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    // Each message handled below creates the state if it does not exist yet.
    if (!w.state)
        w.state = std::make_unique<TooltipState>();
    auto &tip = static_cast<TooltipState &>(*w.state);
    const HWND self = w.hwnd;
    result = 0;
    switch (msg) {
    case TTM_ACTIVATE:
        tip.active = wParam != 0;
        if (!tip.active)
            hide(self, tip);
        return true;
    case TTM_SETMAXTIPWIDTH:
        // The previous width is returned.
        result = tip.maxWidth;
        tip.maxWidth = static_cast<int>(lParam);
        return true;
    case TTM_ADDTOOLA: {
        const auto *ti = reinterpret_cast<const TOOLINFOA *>(lParam);
        // Tools not identified by window are refused, with the result left at 0.
        if (ti == nullptr || !(ti->uFlags & TTF_IDISHWND))
            return true;
        tip.tools.push_back(toolOf(ti));
        result = TRUE;
        return true;
    }
    case TTM_UPDATETIPTEXTA: {
        const auto *ti = reinterpret_cast<const TOOLINFOA *>(lParam);
        if (ti == nullptr)
            return true;
        const Tool updated = toolOf(ti);
        // Every tool entry for that window takes the new text; if that window's tip is showing it
        // is redrawn, resized and given a fresh stay-up time.
        for (auto &tool : tip.tools)
            if (tool.window == updated.window)
                tool = updated;
        if (tip.popup != nullptr && tip.popup->isVisible() && tip.current == updated.window)
            show(self, tip);
        return true;
    }
    case TTM_RELAYEVENT:
        if (const auto *m = reinterpret_cast<const MSG *>(lParam))
            relay(self, tip, m);
        return true;
    case WM_TIMER:
        // Each timer fires once: it is killed as it arrives, before acting on its id.
        KillTimer(self, static_cast<UINT_PTR>(wParam));
        if (wParam == TIMER_INITIAL)
            show(self, tip);
        else
            hide(self, tip);
        return true;
    case WM_DESTROY:
        hide(self, tip);
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlKind tooltipKind{.className = TOOLTIPS_CLASS, .create = create, .proc = proc};

} // namespace v92::platform

namespace v92::platform::testing {
// Returns a copy of the shared text, empty while no tip shows.
std::string shownTooltipText() { return tipOnShow(); }
} // namespace v92::platform::testing
