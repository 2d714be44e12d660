#include "async_log.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace v92::lorvex {

AsyncLog::AsyncLog(int fd, size_t maxQueued) : fd_(fd), maxQueued_(maxQueued), thread_([this] { loop(); }) {}

AsyncLog::~AsyncLog()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void AsyncLog::write(std::string line)
{
    {
        std::lock_guard lock(mutex_);
        if (stopping_)
            return;
        if (queue_.size() >= maxQueued_) {
            ++dropped_;
            ++droppedUnsaid_;
            return;
        }
        queue_.push_back(std::move(line));
    }
    cv_.notify_one();
}

size_t AsyncLog::dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Writes all of `text`. The descriptor stays as its owner set it (other processes may share
// it), so a full pipe is waited for with poll, in slices; once stopping, for a second at most.
bool AsyncLog::writeOut(const std::string &text)
{
    using Clock = std::chrono::steady_clock;
    size_t done = 0;
    auto deadline = Clock::time_point::max();
    while (done < text.size()) {
        pollfd p{fd_, POLLOUT, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready > 0) {
            if (p.revents & (POLLERR | POLLNVAL))
                return false;
            // No more than a pipe takes at once once poll said it has room: never blocks.
            const ssize_t n = ::write(fd_, text.data() + done, std::min<size_t>(text.size() - done, PIPE_BUF));
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return false;
            if (n > 0)
                done += static_cast<size_t>(n);
            continue;
        }
        std::lock_guard lock(mutex_);
        if (stopping_ && deadline == Clock::time_point::max())
            deadline = Clock::now() + std::chrono::seconds(1);
        if (Clock::now() > deadline) {
            gaveUp_ = true;
            return false;
        }
    }
    return true;
}

void AsyncLog::loop()
{
    for (;;) {
        std::string text;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return stopping_ || !queue_.empty() || droppedUnsaid_; });
            if (gaveUp_ || (queue_.empty() && !droppedUnsaid_))
                return;
            // Everything waiting goes out in one write.
            while (!queue_.empty() && text.size() < 64 * 1024) {
                text += queue_.front();
                text += '\n';
                queue_.pop_front();
            }
            if (droppedUnsaid_ && queue_.empty()) {
                text += "lorvexd: " + std::to_string(droppedUnsaid_) +
                    " log lines dropped: nobody read the log fast enough\n";
                droppedUnsaid_ = 0;
            }
        }
        if (!writeOut(text)) {
            std::lock_guard lock(mutex_);
            if (stopping_ || gaveUp_)
                return;
        }
    }
}

} // namespace v92::lorvex
