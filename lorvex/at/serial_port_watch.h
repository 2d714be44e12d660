// Tells when the modem-status lines (ring indicator, carrier detect) may have changed, so
// that the service sleeps until they do instead of looking at them ten times a second.
//
// A serial port's own lines are waited for with the kernel's TIOCMIWAIT, which blocks: a
// small thread of this watch does that and wakes the service's loop through an eventfd.
// A driver without that wait (a pseudo-terminal, some USB adapters) leaves the lines to be
// polled (how() says so). The lines file an emulated modem publishes is watched with
// inotify on its folder.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace v92::lorvex {

class LinesWatch {
public:
    enum class How { Off, Kernel, File, Polled };

    LinesWatch() = default;
    ~LinesWatch();
    LinesWatch(const LinesWatch &) = delete;
    LinesWatch &operator=(const LinesWatch &) = delete;

    // The port's own lines; `portFd` must stay open until stop().
    void watchPort(int portFd);
    // The lines file (replaced whole on every change).
    void watchFile(const std::string &path);
    // Ends the watch (and its thread, before the port closes).
    void stop();

    How how() const { return how_; }
    // Readable when the lines may have changed; -1 when there is nothing to watch (polled).
    int fd() const { return fd_; }
    // Reads what made fd() readable: true when the lines may have changed. A port's driver
    // that turned out to lack the wait switches the watch to Polled.
    bool drain();

private:
    void run(int portFd);

    How how_ = How::Off;
    int fd_ = -1;
    std::string fileName_; // the lines file's name in the watched folder
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> unsupported_{false}; // the driver has no TIOCMIWAIT
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false; // the thread has left its wait for good
};

} // namespace v92::lorvex
