/*
 * Client-side helpers for talking to the service over a Unix stream socket. connectTo opens the
 * connection, writeAll sends a whole request, FrameReader::next collects bytes until
 * proto::decodeFrame yields one frame, and roundTrip chains the last two. Every wait is bounded by
 * a deadline taken from steady_clock, so changes to the wall clock neither stretch nor cut it. A
 * FrameReader keeps bytes that arrive after one frame for its next call, so each connection needs
 * its own reader.
 */
#include "io.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace v92::lorvex {
namespace {

using Clock = std::chrono::steady_clock;

// When the deadline has passed this returns 0, so poll gets a zero wait and never the negative
// value that poll takes as no limit.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

int connectTo(const std::string &path)
{
    sockaddr_un addr{};
    // The path and its terminating NUL must both fit in sun_path, which is why memcpy below copies
    // size()+1 bytes.
    if (path.size() >= sizeof addr.sun_path)
        return -1;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::vector<uint8_t> &data, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL makes a closed peer show up as an error instead of a SIGPIPE. MSG_DONTWAIT
        // keeps send from blocking, so the only waiting is the poll bounded by the deadline.
        const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = remainingMs(deadline);
            // The deadline covers the whole write: after 300 ms of a 500 ms budget, the next poll
            // gets 200 ms.
            if (left == 0 || poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        // A send that returns 0 bytes, or fails with any other error, ends the write as failed.
        return false;
    }
    return true;
}

ReadStatus FrameReader::next(int fd, int timeoutMs, proto::Frame &frame)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        // Bytes already buffered are decoded before any poll, so a frame left over from an earlier
        // read is returned at once, even with a zero timeout.
        const proto::Decoded d = proto::decodeFrame(buf_.data() + start_, buf_.size() - start_);
        if (d.status == proto::DecodeStatus::Bad) {
            error_ = d.error;
            return ReadStatus::Bad;
        }
        if (d.status == proto::DecodeStatus::Ok) {
            frame = d.frame;
            start_ += d.consumed;
            return ReadStatus::Ok;
        }
        // Drop what earlier frames used before reading more.
        if (start_) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        pollfd p{fd, POLLIN, 0};
        // The deadline is fixed once on entry, so reads that bring only part of a frame do not
        // restart the timeout.
        const int wait = timeoutMs < 0 ? -1 : remainingMs(deadline);
        const int ready = poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return ReadStatus::Timeout;
        if (ready < 0)
            return ReadStatus::Closed;
        uint8_t chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return ReadStatus::Closed;
        buf_.insert(buf_.end(), chunk, chunk + n);
    }
}

ReadStatus roundTrip(
    int fd, FrameReader &reader, const std::vector<uint8_t> &request, int timeoutMs, proto::Frame &reply)
{
    // writeAll and next each take their own deadline from timeoutMs, so one round trip can last up
    // to about twice timeoutMs. A failed write is reported as Closed.
    if (!writeAll(fd, request, timeoutMs))
        return ReadStatus::Closed;
    return reader.next(fd, timeoutMs, reply);
}

} // namespace v92::lorvex
