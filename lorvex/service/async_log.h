// lorvexd's log: lines go to a queue that a thread of its own writes out. Whoever reads the
// other end (a terminal, a pipe, a file) may be slow or gone: the service never waits for
// it. When the queue is full, lines are dropped and counted, and the count is written as
// soon as there is room again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace v92::lorvex {

class AsyncLog {
public:
    // Writes to `fd` (not owned); holds at most maxQueued lines not yet written.
    explicit AsyncLog(int fd, size_t maxQueued = 4096);
    // Writes what is queued, waiting at most a second for the reader; then gives up on it.
    ~AsyncLog();
    AsyncLog(const AsyncLog &) = delete;
    AsyncLog &operator=(const AsyncLog &) = delete;

    // Never blocks for the reader.
    void write(std::string line);
    size_t dropped() const;

private:
    void loop();
    bool writeOut(const std::string &text);

    int fd_;
    size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    size_t dropped_ = 0;       // in all
    size_t droppedUnsaid_ = 0; // not yet reported in the log
    bool stopping_ = false;
    bool gaveUp_ = false; // the reader stayed away at the end
    std::thread thread_;
};

} // namespace v92::lorvex
