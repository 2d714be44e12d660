/*
 * Runs profile-store work on one background thread and hands the outcomes back to the owner's
 * thread. Each job runs on the worker and returns a closure, which the loop queues in results_
 * before calling wake_; deliver() then runs the queued closures. A save that finds the store busy
 * is parked in retry_ and retried with doubling pauses while other jobs go on.
 */
#include "store_worker.h"

#include <algorithm>

namespace v92::lorvex {

// thread_ is declared last, so the loop starts only after the mutex, queues and wake_ exist.
StoreWorker::StoreWorker(ProfileStore &store, std::function<void()> wake)
    : store_(store), wake_(std::move(wake)), thread_([this] { loop(); })
{
}

StoreWorker::~StoreWorker() { stop(); }

// A second call, as finish() followed by the destructor makes, finds the thread already joined.
void StoreWorker::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void StoreWorker::finish()
{
    stop();
    // Runs after the join, so no result can arrive after this last emptying.
    deliver();
}

bool StoreWorker::savePending()
{
    std::lock_guard lock(mutex_);
    return retrying_;
}

void StoreWorker::post(std::function<std::function<void()>()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    cv_.notify_all();
}

void StoreWorker::load(std::function<void(ProfileRead)> done)
{
    post([this, done = std::move(done)]() mutable -> std::function<void()> {
        // store_.load() runs when the outer job runs, on the worker; only the closure holding its
        // result runs in deliver().
        return [done = std::move(done), r = store_.load()]() mutable { done(std::move(r)); };
    });
}

void StoreWorker::erase(std::function<void(ProfileErase)> done)
{
    post([this, done = std::move(done)]() mutable -> std::function<void()> {
        return [done = std::move(done), r = store_.erase()]() mutable { done(std::move(r)); };
    });
}

void StoreWorker::save(std::vector<uint8_t> block, std::function<void(ProfileWrite)> done, int retryMs)
{
    const auto now = Clock::now();
    // With retryMs 0, giveUpAt is now, so no 250 ms pause fits and a busy store fails at once.
    PendingSave save{std::move(block), std::move(done), now, now + std::chrono::milliseconds(retryMs)};
    post([this, save = std::move(save)]() mutable { return attempt(std::move(save)); });
}

std::function<void()> StoreWorker::attempt(PendingSave save)
{
    std::function<void()> superseded;
    {
        std::lock_guard lock(mutex_);
        // A parked save is answered as superseded, and that answer is queued ahead of this save's
        // own result.
        if (retry_) {
            superseded = [done = std::move(retry_->done)] { done({false, "a newer profile took its place", false}); };
            retry_.reset();
        }
    }
    if (superseded) {
        std::lock_guard lock(mutex_);
        results_.push_back(std::move(superseded));
    }
    ProfileWrite r = store_.save(save.block);
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    // A retry is kept only if it would start before giveUpAt: with retryMs 1000 and failures at 0,
    // 250 and 750 ms, the last gives up because 750 + 1000 is past 1000.
    if (!r.ok && r.busy && now + std::chrono::milliseconds(save.pauseMs) < save.giveUpAt) {
        if (!stopping_) {
            save.due = now + std::chrono::milliseconds(save.pauseMs);
            save.pauseMs = std::min(save.pauseMs * 2, 2000);
            retry_ = std::move(save);
            retrying_ = true;
            // No result yet, so the loop queues nothing.
            return nullptr;
        }
        r.why += "; given up as the service stopped";
    }
    retrying_ = false;
    return [done = std::move(save.done), r = std::move(r)]() mutable { done(std::move(r)); };
}

void StoreWorker::loop()
{
    for (;;) {
        std::function<std::function<void()>()> job;
        {
            std::unique_lock lock(mutex_);
            auto ready = [&] { return stopping_ || !jobs_.empty() || (retry_ && retry_->due <= Clock::now()); };
            if (retry_)
                cv_.wait_until(lock, retry_->due, ready);
            else
                cv_.wait(lock, ready);
            // New jobs go before a due retry; when stopping, the loop drains jobs, then the retry,
            // and returns only when both are gone.
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (retry_ && (stopping_ || retry_->due <= Clock::now())) {
                // When stopping, at once: its last try.
                PendingSave save = std::move(*retry_);
                retry_.reset();
                job = [this, save = std::move(save)]() mutable { return attempt(std::move(save)); };
            } else if (stopping_) {
                return; // everything handed over is done
            } else {
                continue;
            }
        }
        auto result = job();
        if (result) {
            std::lock_guard lock(mutex_);
            results_.push_back(std::move(result));
        }
        if (wake_)
            wake_();
    }
}

void StoreWorker::deliver()
{
    // Asked after every wake-up of the loop, where mostly nothing came: an empty queue costs no
    // allocation.
    std::unique_lock lock(mutex_);
    if (results_.empty())
        return;
    std::deque<std::function<void()>> ready;
    // Callbacks run after unlocking, so they may post new work, which takes mutex_.
    ready.swap(results_);
    lock.unlock();
    for (auto &r : ready)
        r();
}

} // namespace v92::lorvex
