// Timers on the layer's clock. One schedule serves both clocks: live, a single Qt timer
// wakes the window thread when the earliest timer is due; manual, the test moves time.
#include "manual_clock.h"
#include "window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace v92::platform {
namespace {

struct TimerEntry {
    HWND hwnd;
    UINT_PTR id;
    int64_t period;
    int64_t due;
    uint64_t order; // when it was set, to break ties between timers due at once
};

class Clock {
public:
    Clock()
    {
        addDestroyObserver([this](HWND hwnd) { dropWindow(hwnd); });
    }

    int64_t now() const { return manual_ ? manualNow_ : wall_.elapsed(); }

    UINT_PTR set(HWND hwnd, UINT_PTR id, UINT elapse)
    {
        // As on Windows: a zero period is raised to the shortest one, and setting an id
        // that is already set on the window replaces that timer.
        const int64_t period = std::max<UINT>(elapse, 10);
        kill(hwnd, id);
        timers_.push_back({hwnd, id, period, now() + period, nextOrder_++});
        reschedule();
        return id;
    }

    bool kill(HWND hwnd, UINT_PTR id)
    {
        auto it = std::find_if(
            timers_.begin(), timers_.end(), [&](const TimerEntry &t) { return t.hwnd == hwnd && t.id == id; });
        if (it == timers_.end())
            return false;
        timers_.erase(it);
        reschedule();
        return true;
    }

    void useManual()
    {
        if (manual_)
            return;
        const int64_t shift = -now();
        manual_ = true;
        manualNow_ = 0;
        for (auto &t : timers_)
            t.due += shift;
        if (live_)
            live_->stop();
    }

    void advance(int64_t ms)
    {
        const int64_t target = manualNow_ + ms;
        while (auto *t = earliestDue(target)) {
            manualNow_ = std::max(manualNow_, t->due);
            fire(*t);
        }
        manualNow_ = std::max(manualNow_, target);
    }

    bool isSet(HWND hwnd, UINT_PTR id) const
    {
        return std::any_of(
            timers_.begin(), timers_.end(), [&](const TimerEntry &t) { return t.hwnd == hwnd && t.id == id; });
    }

    int count(HWND hwnd) const
    {
        return static_cast<int>(
            std::count_if(timers_.begin(), timers_.end(), [&](const TimerEntry &t) { return t.hwnd == hwnd; }));
    }

    void dropWindow(HWND hwnd)
    {
        std::erase_if(timers_, [&](const TimerEntry &t) { return t.hwnd == hwnd; });
    }

private:
    TimerEntry *earliestDue(int64_t limit)
    {
        TimerEntry *best = nullptr;
        for (auto &t : timers_)
            if (t.due <= limit &&
                (best == nullptr || t.due < best->due || (t.due == best->due && t.order < best->order)))
                best = &t;
        return best;
    }

    // Moves the timer to its next period before delivering, so a handler that kills or
    // resets it sees a consistent schedule.
    void fire(TimerEntry &t)
    {
        const HWND hwnd = t.hwnd;
        const UINT_PTR id = t.id;
        t.due += t.period;
        if (!manual_ && t.due <= now())
            t.due = now() + t.period; // a late live tick is not repeated, as on Windows
        if (findWindow(hwnd) == nullptr) {
            dropWindow(hwnd);
            return;
        }
        deliverMessage(hwnd, WM_TIMER, id, 0);
    }

    void onLiveTimeout()
    {
        const int64_t limit = now();
        // Each timer fires at most once per wake-up; others due later wait for the next.
        std::vector<std::pair<HWND, UINT_PTR>> due;
        for (auto &t : timers_)
            if (t.due <= limit)
                due.emplace_back(t.hwnd, t.id);
        for (const auto &[hwnd, id] : due) {
            const auto matches = [hwnd = hwnd, id = id](const TimerEntry &t) { return t.hwnd == hwnd && t.id == id; };
            auto it = std::find_if(timers_.begin(), timers_.end(), matches);
            if (it != timers_.end() && it->due <= limit)
                fire(*it);
        }
        reschedule();
    }

    void reschedule()
    {
        if (manual_ || QCoreApplication::instance() == nullptr)
            return;
        if (!live_) {
            live_ = new QTimer(QCoreApplication::instance());
            live_->setSingleShot(true);
            live_->setTimerType(Qt::PreciseTimer);
            QObject::connect(live_, &QTimer::timeout, [this] { onLiveTimeout(); });
        }
        if (timers_.empty()) {
            live_->stop();
            return;
        }
        int64_t next = timers_.front().due;
        for (auto &t : timers_)
            next = std::min(next, t.due);
        live_->start(static_cast<int>(std::max<int64_t>(0, next - now())));
    }

    QElapsedTimer wall_ = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    bool manual_ = false;
    int64_t manualNow_ = 0;
    std::vector<TimerEntry> timers_;
    uint64_t nextOrder_ = 0;
    QTimer *live_ = nullptr;
};

Clock &clock()
{
    static Clock c;
    return c;
}

} // namespace

} // namespace v92::platform

UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, void * /*lpTimerFunc*/)
{
    if (v92::platform::findWindow(hWnd) == nullptr)
        return 0;
    return v92::platform::clock().set(hWnd, nIDEvent, uElapse);
}

BOOL KillTimer(HWND hWnd, UINT_PTR nIDEvent) { return v92::platform::clock().kill(hWnd, nIDEvent) ? TRUE : FALSE; }

namespace v92::platform::testing {
void useManualClock() { clock().useManual(); }
void advanceClock(int64_t milliseconds) { clock().advance(milliseconds); }
int64_t clockNow() { return clock().now(); }
bool timerIsSet(uint32_t hwnd, uintptr_t id) { return clock().isSet(hwnd, id); }
int timerCount(uint32_t hwnd) { return clock().count(hwnd); }
} // namespace v92::platform::testing
