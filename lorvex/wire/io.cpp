/*
 * Client-side socket work: connecting to the service's UNIX socket, writing whole buffers and
 * reading whole frames, each bounded by a deadline on the steady clock. connectSocket retries
 * while the listener's backlog is full, and sorts failures into ConnectStatus values with a
 * message for a person. FrameReader buffers the bytes it receives, hands them to decodeFrame, and
 * reads more only when no whole frame is buffered. limitReceives lets a read of a known length
 * block in the kernel instead. roundTrip ties writeAll and FrameReader::next together for one
 * request and its reply.
 */
#include "io.h"

#include "paths.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace v92::lorvex {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds and clamps a deadline that has passed to 0, so poll never gets
// a negative, endless wait from it.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

Connected connectSocket(const std::string &path, int timeoutMs)
{
    Connected out;
    sockaddr_un addr{};
    // One byte must stay free for the terminating zero, so a path as long as sun_path, or longer,
    // is refused.
    if (path.size() >= sizeof addr.sun_path) {
        out.message = "socket path too long: " + path;
        return out;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that connecting to a listener with a full backlog fails at once with EAGAIN
    // instead of blocking.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        out.message = std::string("cannot make a socket: ") + std::strerror(errno);
        return out;
    }
    // A UNIX socket whose listener has a full backlog says EAGAIN at once, however long it
    // would take: try again until the time limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int rc;
    // Each retry sleeps at most 10 ms, or less when the deadline is nearer; EINTR is retried the
    // same way.
    while ((rc = connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr)) != 0 &&
        (errno == EAGAIN || errno == EINTR) && remainingMs(deadline) > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(10, remainingMs(deadline))));
    if (rc == 0) {
        // The rest of the exchange keeps its own time limits.
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        out.fd = fd;
        out.status = ConnectStatus::Ok;
        return out;
    }
    // errno is saved first, because close may change it.
    const int e = errno;
    close(fd);
    // ENOENT means there is no socket file; ECONNREFUSED means there is one with no listener
    // behind it.
    switch (e) {
    case ENOENT:
    case ECONNREFUSED:
        out.status = ConnectStatus::NoService;
        out.message = noServiceMessage(path);
        break;
    case EACCES:
    case EPERM:
        out.status = ConnectStatus::NoPermission;
        out.message = "no permission to use " + path + ": " + std::strerror(e);
        break;
    // EAGAIN here means the deadline ran out while the backlog stayed full; any other errno keeps
    // the status Failed.
    case EAGAIN:
        out.status = ConnectStatus::NotAnswering;
        out.message = "the modem service on " + path + " takes no connections (stopped or swamped)";
        break;
    default:
        out.message = "cannot connect to " + path + ": " + std::strerror(e);
        break;
    }
    return out;
}

// Waits 2000 ms; the result is -1 unless the status is Ok, and the message is dropped.
int connectTo(const std::string &path) { return connectSocket(path, 2000).fd; }

bool peerUser(int fd, unsigned &uid)
{
    ucred cred{};
    socklen_t size = sizeof cred;
    // A returned size other than a whole ucred is treated as no answer.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0 || size != sizeof cred)
        return false;
    uid = cred.uid;
    return true;
}

bool writeAll(int fd, const std::vector<uint8_t> &data, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < data.size()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE; MSG_DONTWAIT
        // keeps even a blocking descriptor from waiting past the deadline.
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
            // poll waits only for the time left; when time runs out or poll fails, it gives up,
            // possibly with part of the data already sent.
            if (left == 0 || poll(&p, 1, left) <= 0)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

bool FrameReader::limitReceives(int fd, int timeoutMs)
{
    // For example, 2500 ms becomes {2 s, 500000 µs}.
    const timeval limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    // A zero or negative limit is refused, since a zero SO_RCVTIMEO means no limit at all.
    if (timeoutMs <= 0 || setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0)
        return false;
    limitedFd_ = fd;
    limitMs_ = timeoutMs;
    return true;
}

ReadStatus FrameReader::next(int fd, int timeoutMs, proto::Frame &frame)
{
    // A negative timeout still gets a deadline of now, but the poll below waits with -1 in that
    // case.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    // The first read of a whole time limit the kernel keeps for us needs no poll before it: it
    // blocks at most that long (a descriptor that does not block says so at once, and is polled).
    bool blockingRead = fd == limitedFd_ && timeoutMs == limitMs_;
    for (;;) {
        // Buffered bytes are tried first, so a frame that arrived along with the previous one is
        // returned without touching the socket.
        const proto::Decoded d = proto::decodeFrame(buf_.data() + start_, buf_.size() - start_);
        if (d.status == proto::DecodeStatus::Bad) {
            error_ = d.error;
            return ReadStatus::Bad;
        }
        if (d.status == proto::DecodeStatus::Ok) {
            frame = d.frame;
            // Only start_ moves here, so the payload returned points into buf_ and holds until the
            // next call erases or grows the buffer.
            start_ += d.consumed;
            return ReadStatus::Ok;
        }
        // Drop what earlier frames used before reading more.
        if (start_) {
            buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        if (!blockingRead) {
            pollfd p{fd, POLLIN, 0};
            const int wait = timeoutMs < 0 ? -1 : remainingMs(deadline);
            // A hang-up or error also makes the descriptor ready; the recv that follows then
            // reports the close.
            const int ready = poll(&p, 1, wait);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return ReadStatus::Timeout;
            if (ready < 0)
                return ReadStatus::Closed;
        }
        uint8_t chunk[4096];
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (blockingRead) {
            blockingRead = false;
            // The kernel's limit expired and the whole time is spent: a timeout. An early EAGAIN,
            // as from a non-blocking descriptor, falls back to polling for the rest.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && remainingMs(deadline) == 0)
                return ReadStatus::Timeout;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                continue; // the rest of the time limit is polled for
        }
        if (n < 0 && errno == EINTR)
            continue;
        // recv returns 0 when the peer closes in order; any other failure also ends the read as
        // Closed.
        if (n <= 0)
            return ReadStatus::Closed;
        buf_.insert(buf_.end(), chunk, chunk + n);
    }
}

ReadStatus roundTrip(
    int fd, FrameReader &reader, const std::vector<uint8_t> &request, int timeoutMs, proto::Frame &reply)
{
    if (!writeAll(fd, request, timeoutMs)) {
        // A service that refused us may have said why before it closed.
        if (reader.next(fd, 0, reply) == ReadStatus::Ok && reply.type == proto::Msg::Error)
            return ReadStatus::Ok;
        return ReadStatus::Closed;
    }
    // The reply gets a fresh timeoutMs of its own, so a round trip can take up to twice timeoutMs
    // in all.
    return reader.next(fd, timeoutMs, reply);
}

} // namespace v92::lorvex
