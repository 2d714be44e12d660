// Modal loops, which of them is the active pop-up, and how tests take their turn inside them.
#include "backend.h"
#include "modal_driver.h"
#include "window.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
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
    if (modalHook()) {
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
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

void processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace testing
} // namespace v92::platform
