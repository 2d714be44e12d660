// The service's life: taking the socket (and the lock that settles two services starting
// at once), and giving both back.
#include "server.h"

#include "server_conn.h"
#include "simulated_modem.h"
#include "simulated_modem_data.h"

#include "io.h"
#include "paths.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <utility>

namespace v92::lorvex {
namespace {

std::string lockPathOf(const std::string &socketPath) { return socketPath + ".lock"; }

} // namespace

Server::Server(ServerOptions options, ProfileStore &store) : options_(std::move(options))
{
    if (!(options_.timeScale > 0))
        options_.timeScale = 1.0;
    auto emit = [this](uint32_t trap, int32_t data) { onModemEvent(trap, data); };
    auto log = [this](const std::string &line) { logLine(line); };
    ProfileKeeper &keeper = *this;
    if (options_.makeModem)
        modem_ = options_.makeModem(keeper, emit, log);
    else
        modem_ = std::make_unique<SimulatedModem>(keeper, emit, options_.seed ? options_.seed : std::random_device{}());
    store_ = &store;
    worker_ = std::make_unique<StoreWorker>(store, [this] { wake(); });
}

Server::~Server()
{
    // The store's thread first: its last results are not wanted, and it must not wake a
    // loop whose pipe is gone.
    worker_.reset();
    dataPath_.reset();
    simPeer_.reset();
    dataPort_.reset();
    for (auto &[id, c] : conns_)
        close(c->fd);
    if (listenFd_ >= 0)
        close(listenFd_);
    if (ownsSocket_)
        unlink(options_.socketPath.c_str());
    releaseLock();
    for (int fd : {epollFd_, reserveFd_, wakeRead_, wakeWrite_})
        if (fd >= 0)
            close(fd);
}

bool Server::accessCodeMatches(const std::string &setting, const char *given, size_t givenCapacity)
{
    // Every byte of the field is looked at whatever the texts hold, so the time taken does
    // not tell how much of a guess was right.
    const size_t givenLength = strnlen(given, givenCapacity);
    unsigned diff = setting.size() != givenLength;
    for (size_t i = 0; i < givenCapacity; ++i) {
        const auto a = static_cast<unsigned char>(i < setting.size() ? setting[i] : 0);
        const auto b = static_cast<unsigned char>(i < givenLength ? given[i] : 0);
        diff |= a ^ b;
    }
    return diff == 0 && !setting.empty();
}

// The lock settles a race between two services starting at once; the connect test in
// start() catches a live one that holds no lock. It is removed when the service stops, so
// a locker must make sure the file it locked is still the one at the path.
bool Server::takeLock(std::string &error)
{
    const std::string lockPath = lockPathOf(options_.socketPath);
    for (int attempt = 0; attempt < 10; ++attempt) {
        const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            error = "cannot create the lock file " + lockPath + ": " + std::strerror(errno);
            return false;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int e = errno;
            close(fd);
            error = e == EWOULDBLOCK ? "another lorvexd is running on " + options_.socketPath
                                     : "cannot lock " + lockPath + ": " + std::strerror(e);
            return false;
        }
        struct stat held {
        }, now{};
        if (fstat(fd, &held) == 0 && stat(lockPath.c_str(), &now) == 0 && held.st_ino == now.st_ino &&
            held.st_dev == now.st_dev) {
            lockFd_ = fd;
            return true;
        }
        close(fd); // a stopping service removed it under us: take the new one
    }
    error = "cannot settle the lock file " + lockPath;
    return false;
}

void Server::releaseLock()
{
    if (lockFd_ < 0)
        return;
    unlink(lockPathOf(options_.socketPath).c_str()); // ours while we hold it
    close(lockFd_);
    lockFd_ = -1;
}

bool Server::listenOn(std::string &error)
{
    const std::string &path = options_.socketPath;
    if (options_.listenFd >= 0) {
        // The service manager's: it made the file, listens while we do not run, and removes it.
        listenFd_ = std::exchange(options_.listenFd, -1);
        const int flags = fcntl(listenFd_, F_GETFL);
        if (flags < 0 || fcntl(listenFd_, F_SETFL, flags | O_NONBLOCK) != 0) {
            error = "cannot listen on " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            error = path + " exists and is not a socket; not touching it";
            return false;
        }
        const Connected probe = connectSocket(path, 1000);
        if (probe.fd >= 0) {
            close(probe.fd);
            error = "a modem service is already running on " + path;
            return false;
        }
        if (probe.status == ConnectStatus::NotAnswering) {
            error = "a modem service is already running on " + path + " (it does not answer: stopped or busy)";
            return false;
        }
        if (probe.status != ConnectStatus::NoService) {
            error = "cannot replace " + path + ": " + probe.message;
            return false;
        }
        unlink(path.c_str());
        logLine("replaced a stale socket file");
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    ownsSocket_ = true;
    chmod(path.c_str(), 0600);
    if (listen(listenFd_, 128) != 0) {
        error = "cannot listen on " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

bool Server::start(std::string &error)
{
    if (error = socketPathProblem(options_.socketPath); !error.empty())
        return false;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    epollFd_ = epoll_create1(EPOLL_CLOEXEC);
    reserveFd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (epollFd_ < 0 || reserveFd_ < 0) {
        error = std::string("cannot set up the service: ") + std::strerror(errno);
        return false;
    }
    if (!takeLock(error))
        return false;
    if (!modem_->start(error)) {
        releaseLock();
        return false;
    }
    if (!listenOn(error)) {
        releaseLock();
        return false;
    }
    if (!startData(error)) {
        releaseLock();
        return false;
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.u64 = kWakeId;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeRead_, &ev);
    ev.data.u64 = kListenId;
    epoll_ctl(epollFd_, EPOLL_CTL_ADD, listenFd_, &ev);
    listening_ = true;
    startNs_ = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
                   .count();
    logLine("listening on " + options_.socketPath + (ownsSocket_ ? "" : " (handed over by the service manager)"));
    worker_->post([this, &store = *store_]() -> std::function<void()> {
        const ProfileWrite w = store.prepare();
        if (w.ok)
            return [] {};
        return [this, why = w.why, where = store.where()] {
            logLine("cannot write the registry store " + where + " (" + why +
                "); a new quick-connect profile cannot be kept until it can");
        };
    });
    // What the store holds decides the first training; its answer comes back to the loop.
    readProfile([](const ProfileRead &) {});
    return true;
}

void Server::stop()
{
    stopping_ = true;
    wake();
}

void Server::wake()
{
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
    }
}

} // namespace v92::lorvex
