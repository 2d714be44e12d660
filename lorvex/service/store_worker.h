// The profile store on a thread of its own. The service's loop hands it work and goes on;
// results come back to the loop (deliver()), so no client ever waits for the registry
// because of another client, and the modem's timing never depends on the disk.
#pragma once

#include "profile_store.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace v92::lorvex {

class StoreWorker {
public:
    // `wake` is called on the worker's thread whenever results wait for deliver().
    StoreWorker(ProfileStore &store, std::function<void()> wake);
    // Finishes the work already handed over, then stops: a save still waiting for a busy store
    // is tried once more (waiting the store's busy time at most) and then given up.
    ~StoreWorker();
    StoreWorker(const StoreWorker &) = delete;
    StoreWorker &operator=(const StoreWorker &) = delete;

    void load(std::function<void(ProfileRead)> done);
    // A save that finds the store held by another program tries again for up to retryMs,
    // unless a newer save has been handed over meanwhile (that one wins). Other work goes on
    // between its tries.
    void save(std::vector<uint8_t> block, std::function<void(ProfileWrite)> done, int retryMs = 0);
    void erase(std::function<void(ProfileErase)> done);
    // Any other work on the store: `job` runs on the worker and returns what the loop runs.
    void post(std::function<std::function<void()>()> job);

    // On the loop's thread: runs the results that came back, in order.
    void deliver();

    // On the loop's thread, as the service stops: finishes as the destructor does, then runs
    // the last results (so that a save given up is told).
    void finish();

    // A save that found the store held by another program is waiting for its next try.
    bool savePending();

private:
    using Clock = std::chrono::steady_clock;
    struct PendingSave {
        std::vector<uint8_t> block;
        std::function<void(ProfileWrite)> done;
        Clock::time_point due, giveUpAt;
        int pauseMs = 250;
    };

    void loop();
    void stop();
    // Tries a save; when it is worth another try, keeps it for later instead of finishing it.
    std::function<void()> attempt(PendingSave save);

    ProfileStore &store_;
    std::function<void()> wake_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<std::function<void()>()>> jobs_;
    std::deque<std::function<void()>> results_;
    std::optional<PendingSave> retry_; // a busy save waiting for its next try
    bool retrying_ = false;            // ...or being tried again now
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace v92::lorvex
