#include "serial_port_watch.h"

#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <mutex>

namespace v92::lorvex {
namespace {

// TIOCMIWAIT blocks with no time limit; a signal to the waiting thread is the only way to
// end it when the port is to close. The handler does nothing: the wait just returns EINTR
// (no SA_RESTART). SIGURG is ignored by default, so a stray one harms nothing.
constexpr int kWakeSignal = SIGURG;

void nothing(int) {}

void installWakeHandler()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction sa {};
        sa.sa_handler = nothing;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(kWakeSignal, &sa, nullptr);
    });
}

void signalFd(int fd)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
}

} // namespace

LinesWatch::~LinesWatch() { stop(); }

void LinesWatch::watchPort(int portFd)
{
    stop();
    installWakeHandler();
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (fd_ < 0) {
        how_ = How::Polled;
        return;
    }
    how_ = How::Kernel;
    stopping_ = false;
    unsupported_ = false;
    ended_ = false;
    thread_ = std::thread([this, portFd] { run(portFd); });
}

void LinesWatch::run(int portFd)
{
    using Clock = std::chrono::steady_clock;
    // Whatever the thread that started us blocks, the signal that ends the wait gets here.
    sigset_t wake;
    sigemptyset(&wake);
    sigaddset(&wake, kWakeSignal);
    pthread_sigmask(SIG_UNBLOCK, &wake, nullptr);
    int quickReturns = 0;
    while (!stopping_) {
        const auto before = Clock::now();
        if (ioctl(portFd, TIOCMIWAIT, TIOCM_RNG | TIOCM_CD) == 0) {
            signalFd(fd_);
            // A driver that answers at once with nothing changed would wake the service
            // without end: after a hundred such answers in a row it is polled instead.
            quickReturns = Clock::now() - before < std::chrono::milliseconds(2) ? quickReturns + 1 : 0;
            if (quickReturns < 100)
                continue;
        } else if (errno == EINTR) {
            continue;
        }
        unsupported_ = true; // ENOTTY, EINVAL, EIO: no such wait here
        signalFd(fd_);
        break;
    }
    std::lock_guard lock(m_);
    ended_ = true;
    cv_.notify_all();
}

void LinesWatch::watchFile(const std::string &path)
{
    stop();
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    fileName_ = slash == std::string::npos ? path : path.substr(slash + 1);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0 && inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) >= 0) {
        how_ = How::File;
        return;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    how_ = How::Polled;
}

bool LinesWatch::drain()
{
    if (fd_ < 0)
        return false;
    if (how_ == How::File) {
        alignas(inotify_event) char buffer[4096];
        bool ours = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(buffer + at);
                if ((e->mask & IN_Q_OVERFLOW) || (e->len && fileName_ == e->name))
                    ours = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return ours;
    }
    uint64_t count = 0;
    const bool woken = ::read(fd_, &count, sizeof count) == sizeof count;
    if (unsupported_ && how_ == How::Kernel) {
        stop();
        how_ = How::Polled;
        return true;
    }
    return woken;
}

void LinesWatch::stop()
{
    if (thread_.joinable()) {
        stopping_ = true;
        // The signal may come just before the thread enters its wait: then it is sent
        // again, until the thread has left.
        std::unique_lock lock(m_);
        while (!ended_) {
            pthread_kill(thread_.native_handle(), kWakeSignal);
            cv_.wait_for(lock, std::chrono::milliseconds(20));
        }
        lock.unlock();
        thread_.join();
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    how_ = How::Off;
}

} // namespace v92::lorvex
