/*
 * Keeps one table from handle to window record, reached only on the window thread. registerWindow
 * hands out a handle, links the record into its parent's children and tags the widget with the
 * handle, so findHandle and windowOf can go from a widget back to its window. destroyWindowTree
 * sends the destroy messages down the tree and back up, then erases the records bottom-up and
 * tells each destroy observer. deliverMessage is the one door into a window procedure: the
 * record's target, else DefWindowProcA.
 */
#include "window.h"
#include "control_kind.h"
#include "seams.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace v92::platform {
namespace {

// The widget property registerWindow stores the handle under and findHandle reads back.
constexpr const char *HANDLE_PROPERTY = "v92.hwnd";

// Touched only on the window thread: other threads reach windows through SendMessage and
// PostMessage, which hand the work over to that thread first.
struct Table {
    std::map<HWND, std::unique_ptr<Window>> windows;
    // Handles start at 0x10000 and step by 4 (0x10000, 0x10004, 0x10008, …), so none is 0 and each
    // is above every earlier one; topLevelWindows relies on that order.
    HWND next = 0x10000;
    std::vector<std::function<void(HWND)>> destroyObservers;
};

Table &table()
{
    static Table t;
    return t;
}

void complainAboutThread([[maybe_unused]] const char *caller)
{
#ifndef NDEBUG
    // Each caller is reported once per run, and only in debug builds.
    static std::set<std::string> told;
    if (told.insert(caller).second)
        std::fprintf(stderr,
            "v92 platform: %s was called from a thread other than the window thread; windows are "
            "window-thread only (use SendMessage or PostMessage from other threads)\n",
            caller);
#endif
}

// Preorder, each parent before its children: read forwards it gives the top-down order, reversed
// the bottom-up one.
void collectTree(HWND hwnd, std::vector<HWND> &preorder)
{
    preorder.push_back(hwnd);
    if (Window *w = findWindow(hwnd))
        for (HWND child : w->children)
            collectTree(child, preorder);
}

} // namespace

bool onWindowThread()
{
    auto *app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

Window &registerWindow(QWidget *widget, HWND parent, int ctrlId, const ControlKind *kind, DWORD style, DWORD exStyle)
{
    auto &t = table();
    const HWND h = t.next;
    t.next += 4;
    auto w = std::make_unique<Window>();
    w->hwnd = h;
    w->parent = parent;
    w->ctrlId = ctrlId;
    w->kind = kind;
    w->style = style;
    w->exStyle = exStyle;
    w->widget = widget;
    w->client = widget;
    widget->setProperty(HANDLE_PROPERTY, QVariant::fromValue(h));
    if (Window *p = findWindow(parent))
        p->children.push_back(h);
    // The reference is taken before the move; the record stays where the unique_ptr put it, so the
    // reference is still good after emplace.
    Window &ref = *w;
    t.windows.emplace(h, std::move(w));
    return ref;
}

Window *findWindow(HWND hwnd, const char *caller)
{
    if (hwnd == 0)
        return nullptr;
    // Off the window thread the table is not touched at all: the caller just gets nothing.
    if (!onWindowThread()) {
        complainAboutThread(caller);
        return nullptr;
    }
    auto &ws = table().windows;
    auto it = ws.find(hwnd);
    // A record whose widget Qt already deleted counts as gone even while it is still in the map.
    if (it == ws.end() || it->second->widget.isNull())
        return nullptr;
    return it->second.get();
}

HWND findHandle(const QWidget *widget)
{
    if (widget == nullptr)
        return 0;
    const QVariant v = widget->property(HANDLE_PROPERTY);
    const HWND h = v.isValid() ? v.value<HWND>() : 0;
    // The property can outlive the record, so a handle is returned only if its window is still
    // live.
    return findWindow(h) != nullptr ? h : 0;
}

HWND windowOf(const QWidget *widget)
{
    // A widget inside a control (such as an up-down's arrow buttons) resolves to the control
    // holding it.
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget())
        if (HWND h = findHandle(w))
            return h;
    return 0;
}

std::vector<HWND> topLevelWindows()
{
    std::vector<HWND> out;
    for (auto &[h, w] : table().windows)
        if (!(w->style & WS_CHILD) && w->kind != nullptr && w->kind->isDialog)
            out.push_back(h);
    return out; // handles grow with creation, so the map's order is creation order
}

void addDestroyObserver(std::function<void(HWND)> observer) { table().destroyObservers.push_back(std::move(observer)); }

bool destroyWindowTree(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return false;
    // Held as a QPointer because the destroy messages may delete the widget; it is checked before
    // use below.
    QPointer<QWidget> widget = w->widget;
    // As on Windows: WM_DESTROY from the top down, while the children still exist; WM_NCDESTROY
    // from the bottom up, each window's last message.
    std::vector<HWND> tree;
    collectTree(hwnd, tree);
    for (HWND h : tree)
        SendMessage(h, WM_DESTROY, 0, 0);
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
        SendMessage(*it, WM_NCDESTROY, 0, 0);
    auto &t = table();
    for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
        const HWND h = *it;
        auto found = t.windows.find(h);
        // A record already removed while the messages above ran is skipped.
        if (found == t.windows.end())
            continue;
        Window &gone = *found->second;
        if (gone.modalLoop != nullptr)
            gone.modalLoop->quit(); // its DoModal returns as the window goes
        if (gone.menu != 0)
            DestroyMenu(gone.menu);
        if (gone.systemMenu != 0)
            DestroyMenu(gone.systemMenu);
        // The parent is erased after its children (bottom-up), so it is still found here to drop
        // this handle.
        if (Window *p = findWindow(gone.parent))
            std::erase(p->children, h);
        t.windows.erase(found);
        // Observers run after the record is erased: findWindow on the handle finds nothing by
        // then.
        for (const auto &observer : t.destroyObservers)
            observer(h);
    }
    if (widget) {
        widget->hide();
        // Only the top widget of the tree is scheduled here, and deleteLater waits for the event
        // loop, as the widget may still be on the call stack.
        widget->deleteLater();
    }
    return true;
}

LRESULT deliverMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return 0;
    // The target is the one backend::setMessageTarget set; windows without one get only the
    // default handling.
    if (w->target != nullptr)
        return w->target->windowProc(hwnd, msg, wParam, lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

namespace testing {
int windowCount() { return static_cast<int>(table().windows.size()); }
} // namespace testing

namespace backend {
void setMessageTarget(HWND hwnd, MessageTarget *target)
{
    // An unknown or dead handle is ignored.
    if (Window *w = findWindow(hwnd))
        w->target = target;
}
} // namespace backend

} // namespace v92::platform

BOOL DestroyWindow(HWND hWnd) { return v92::platform::destroyWindowTree(hWnd) ? TRUE : FALSE; }
