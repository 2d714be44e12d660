// Modal loops, which of them is the active pop-up, and how tests take their turn inside them.
#include "backend.h"
#include "end_request.h"
#include "modal_driver.h"
#include "window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <utility>
#include <vector>

namespace v92::platform {
namespace {
testing::ModalHook &modalHook()
{
    static testing::ModalHook hook;
    return hook;
}

// The dialogs whose modal loops run, innermost last.
std::vector<HWND> &runningModals()
{
    static std::vector<HWND> stack;
    return stack;
}

// How often a wait looks again at a condition that no event of the window thread announces.
constexpr int kRecheckMs = 20;

bool owns(HWND owner, HWND popup)
{
    for (const Window *w = findWindow(popup); w != nullptr; w = findWindow(w->parent))
        if (w->parent == owner)
            return true;
    return false;
}
} // namespace

namespace backend {

void runModalLoop(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return;
    QEventLoop loop;
    w->modalLoop = &loop;
    if (endRequested()) {
        // The program is ending: the dialog closes as its close box would close it.
        QTimer::singleShot(0, &loop, [hwnd] { SendMessage(hwnd, WM_CLOSE, 0, 0); });
    } else if (modalHook()) {
        const int templateId = w->templateId;
        QTimer::singleShot(0, &loop, [hwnd, templateId] {
            auto hook = modalHook(); // a copy: the hook may replace itself
            hook(hwnd, templateId);
            exitModalLoop(hwnd);
        });
    }
    runningModals().push_back(hwnd);
    loop.exec();
    std::erase(runningModals(), hwnd);
    if (Window *still = findWindow(hwnd))
        still->modalLoop = nullptr;
}

void exitModalLoop(HWND hwnd)
{
    if (Window *w = findWindow(hwnd); w != nullptr && w->modalLoop != nullptr)
        w->modalLoop->quit();
}

} // namespace backend

} // namespace v92::platform

HWND GetLastActivePopup(HWND hWnd)
{
    using namespace v92::platform;
    if (findWindow(hWnd) == nullptr)
        return 0;
    const auto &modals = runningModals();
    for (auto it = modals.rbegin(); it != modals.rend(); ++it)
        if (owns(hWnd, *it) && IsWindowVisible(*it))
            return *it;
    return hWnd;
}

namespace v92::platform {

namespace testing {

ModalHook setModalHook(ModalHook hook) { return std::exchange(modalHook(), std::move(hook)); }

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    // The thread sleeps until an event comes. `done` is checked after each batch of events, which
    // is when what the window thread does can change it; the recheck wakes the thread for what no
    // event of this thread announces (another thread's flag, a child process, a file), and the
    // deadline's own timer ends the wait on time.
    QTimer recheck;
    recheck.start(kRecheckMs);
    QTimer end;
    end.setSingleShot(true);
    end.start(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired() || endRequested())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool programEnding() { return endRequested(); }

void processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testing
} // namespace v92::platform
