// The tab control: a row of tabs over a framed display area, where its parent puts the window of
// the selected tab (a property sheet puts its pages there).
#include "commctrl.h"
#include "control_kind.h"

#include <QFrame>
#include <QKeyEvent>
#include <QTabBar>
#include <QVBoxLayout>

namespace v92::platform {
namespace {

class TabWidget : public QWidget {
public:
    explicit TabWidget(QWidget *host) : QWidget(host), bar(new QTabBar(this)), area(new QFrame(this))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        bar->setDrawBase(false);
        bar->setExpanding(false);
        area->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        layout->addWidget(bar);
        layout->addWidget(area, 1);
    }
    QTabBar *bar;
    QFrame *area;
    int selected = -1; // the selection the parent knows of
};

// Tells the parent, as the control does, and lets it refuse the change.
bool notifyParent(HWND self, UINT code)
{
    Window *w = findWindow(self);
    if (w == nullptr)
        return false;
    NMHDR header{self, static_cast<UINT_PTR>(w->ctrlId), code};
    return SendMessage(w->parent, WM_NOTIFY, static_cast<WPARAM>(w->ctrlId), reinterpret_cast<LPARAM>(&header)) != 0;
}

// A selection by the user, however made (a click, the arrow keys, Ctrl+Tab): TCN_SELCHANGING, whose
// non-zero answer keeps the tab that was selected, then TCN_SELCHANGE. The program's own selections
// (TCM_SETCURSEL) are made with the bar's signals blocked, so only the user's come here.
void userSelected(TabWidget *tabs, int index)
{
    const HWND self = findHandle(tabs);
    if (index == tabs->selected)
        return;
    if (notifyParent(self, TCN_SELCHANGING)) {
        const QSignalBlocker quiet(tabs->bar);
        tabs->bar->setCurrentIndex(tabs->selected);
        return;
    }
    tabs->selected = index;
    notifyParent(self, TCN_SELCHANGE);
}

// Ctrl+Tab and Ctrl+Shift+Tab anywhere in the tab control's window select the next and the previous
// tab: the key comes up from the focused control, which has no use for it.
class TabKeys : public QObject {
public:
    TabKeys(TabWidget *tabs, QObject *window) : QObject(tabs), tabs_(tabs) { window->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!(key->modifiers() & Qt::ControlModifier) || (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab))
            return false;
        const int count = tabs_->bar->count();
        const int step = (key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier)) ? -1 : 1;
        if (count > 0)
            tabs_->bar->setCurrentIndex((tabs_->bar->currentIndex() + step + count) % count);
        return true;
    }

private:
    TabWidget *tabs_;
};

QWidget *create(const ControlCreate &, QWidget *host)
{
    auto *tabs = new TabWidget(host);
    QObject::connect(tabs->bar, &QTabBar::currentChanged, tabs, [tabs](int index) { userSelected(tabs, index); });
    tabs->bar->setFocusPolicy(Qt::StrongFocus);
    new TabKeys(tabs, host->window());
    return tabs;
}

bool proc(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    auto *tabs = static_cast<TabWidget *>(w.widget.data());
    switch (msg) {
    case TCM_GETITEMCOUNT:
        result = tabs->bar->count();
        return true;
    case TCM_INSERTITEMA: {
        const auto *item = reinterpret_cast<const TCITEMA *>(lParam);
        const int at = static_cast<int>(wParam);
        const QString text = item != nullptr && (item->mask & TCIF_TEXT) && item->pszText != nullptr
            ? QString::fromLocal8Bit(item->pszText)
            : QString();
        const QSignalBlocker quiet(tabs->bar);
        result = tabs->bar->insertTab(std::clamp(at, 0, tabs->bar->count()), text);
        tabs->selected = tabs->bar->currentIndex();
        return true;
    }
    case TCM_GETCURSEL:
        result = tabs->bar->currentIndex();
        return true;
    case TCM_SETCURSEL: {
        // A selection made by the program is not told to the parent.
        const int index = static_cast<int>(wParam);
        result = tabs->bar->currentIndex();
        if (index < 0 || index >= tabs->bar->count())
            result = -1;
        else {
            const QSignalBlocker quiet(tabs->bar);
            tabs->bar->setCurrentIndex(index);
            tabs->selected = index;
        }
        return true;
    }
    case TCM_ADJUSTRECT: {
        // FALSE: the display area of a window rectangle; TRUE: the window rectangle of an area.
        auto *rect = reinterpret_cast<RECT *>(lParam);
        if (rect == nullptr)
            return true;
        const int frame = tabs->area->frameWidth() + 1;
        const int top = tabs->bar->sizeHint().height() + frame;
        const int sign = wParam != 0 ? -1 : 1;
        rect->left += sign * frame;
        rect->top += sign * top;
        rect->right -= sign * frame;
        rect->bottom -= sign * frame;
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

void showText(Window &w) { w.widget->setAccessibleName(QString::fromLocal8Bit(w.text.c_str())); }

} // namespace

const ControlKind tabKind{.className = WC_TABCONTROL, .create = create, .showText = showText, .proc = proc};

} // namespace v92::platform
