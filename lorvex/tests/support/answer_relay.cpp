/*
 * Sits between a program and the service on Unix stream sockets, copying requests through
 * unchanged and answers frame by frame, so a test can slow every answer or hold back one monitor
 * reply. The constructor binds the listening path and starts the accept thread; each accepted
 * program gets its own connection to the service and two copying threads. They all share one State
 * through a shared_ptr, with atomics for the delays that the copying threads read and a mutex over
 * the descriptor and thread lists. The destructor stops accepting first, then shuts the
 * connections down, joins every thread and only then closes the descriptors.
 */
#include "answer_relay.h"

#include "protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace v92::lorvex::proc {

struct AnswerRelay::State {
    std::string servicePath;
    int listenFd = -1;
    int stopPipe[2] = {-1, -1};
    std::atomic<int> everyMs{0};
    // With skip 2, the first two monitor replies take it to 1 and 0, and the third finds 0, is
    // held, and leaves -1.
    std::atomic<int> skip{-1}; // answers to pass before the one held back; -1: none to hold
    std::atomic<int> oneMs{0};
    // Counts frames being held; it rises before the sleep and falls after the write.
    std::atomic<int> held{0};
    std::atomic<int> connections{0};
    std::mutex mutex;
    std::vector<int> fds; // shut down when the relay stops
    std::vector<std::thread> threads;
};

namespace {

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed and at most size - 1 bytes are copied, so the path stays terminated; a
    // longer path is cut short.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    return addr;
}

bool readAll(int fd, void *buffer, size_t size)
{
    auto *p = static_cast<char *>(buffer);
    while (size > 0) {
        // recv may return less than asked, so it loops; end of stream or an error gives false.
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool writeAll(int fd, const void *buffer, size_t size)
{
    const auto *p = static_cast<const char *>(buffer);
    while (size > 0) {
        // MSG_NOSIGNAL turns a closed peer into a false return instead of a SIGPIPE.
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The program's side to the service, as it comes.
void passRequests(int from, int to)
{
    char chunk[4096];
    ssize_t n;
    // Copied as a byte stream, not framed; shutting down the write side lets the service see the
    // requests end while answers still flow back.
    while ((n = ::recv(from, chunk, sizeof chunk, 0)) > 0)
        if (!writeAll(to, chunk, static_cast<size_t>(n)))
            break;
    ::shutdown(to, SHUT_WR);
}

// The service's side to the program, frame by frame, each held back as asked.
void passAnswers(const std::shared_ptr<AnswerRelay::State> &s, int from, int to)
{
    std::vector<char> frame;
    for (;;) {
        proto::Header header{};
        // A length above kMaxPayload ends the connection before any buffer is sized from it.
        if (!readAll(from, &header, sizeof header) || header.length > proto::kMaxPayload)
            break;
        frame.resize(sizeof header + header.length);
        std::memcpy(frame.data(), &header, sizeof header);
        if (!readAll(from, frame.data() + sizeof header, header.length))
            break;
        int wait = s->everyMs;
        // Only monitor replies count skip down; other frames wait just everyMs.
        if (header.type == static_cast<uint32_t>(proto::Msg::MonitorReply) && s->skip >= 0 && s->skip-- == 0) {
            wait += s->oneMs;
            ++s->held;
        }
        if (wait > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        const bool passed = writeAll(to, frame.data(), frame.size());
        // The wait exceeds everyMs only for the held frame, and only when oneMs is positive.
        if (wait > s->everyMs)
            --s->held;
        if (!passed)
            break;
    }
    ::shutdown(to, SHUT_WR);
}

void acceptLoop(const std::shared_ptr<AnswerRelay::State> &s)
{
    for (;;) {
        pollfd p[2] = {{s->listenFd, POLLIN, 0}, {s->stopPipe[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 || (p[1].revents & POLLIN))
            return;
        const int program = ::accept4(s->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (program < 0)
            continue;
        const int service = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un addr = addressOf(s->servicePath);
        // If the service cannot be reached, the program's connection is closed, so it sees end of
        // stream at once.
        if (service < 0 || ::connect(service, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(program);
            if (service >= 0)
                ::close(service);
            continue;
        }
        ++s->connections;
        std::lock_guard lock(s->mutex);
        s->fds.insert(s->fds.end(), {program, service});
        s->threads.emplace_back(passRequests, program, service);
        s->threads.emplace_back(passAnswers, s, service, program);
    }
}

} // namespace

AnswerRelay::AnswerRelay(const std::string &listenPath, const std::string &servicePath)
    : state_(std::make_shared<State>())
{
    state_->servicePath = servicePath;
    if (::pipe(state_->stopPipe) != 0)
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un addr = addressOf(listenPath);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    state_->listenFd = fd;
    // Adding the acceptor under the lock keeps it first in threads, which the destructor relies
    // on; the accept loop's own additions wait for the lock.
    std::lock_guard lock(state_->mutex);
    state_->threads.emplace_back(acceptLoop, state_);
}

AnswerRelay::~AnswerRelay()
{
    // If the pipe failed, nothing is written, threads stay empty and nothing is joined.
    if (state_->stopPipe[1] >= 0) [[maybe_unused]]
        auto n = ::write(state_->stopPipe[1], "x", 1);
    // The accept loop ends first: then no connection comes after the shut-down below.
    std::thread acceptor;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->threads.empty())
            acceptor = std::move(state_->threads.front());
    }
    if (acceptor.joinable())
        acceptor.join();
    std::vector<std::thread> passing;
    {
        std::lock_guard lock(state_->mutex);
        // Shutting down wakes threads blocked in recv or send; the descriptors are closed only
        // after the joins, so no thread uses a number that could be reused.
        for (int fd : state_->fds)
            ::shutdown(fd, SHUT_RDWR);
        passing.swap(state_->threads);
    }
    for (auto &t : passing)
        if (t.joinable())
            t.join();
    for (int fd : state_->fds)
        ::close(fd);
    for (int fd : {state_->listenFd, state_->stopPipe[0], state_->stopPipe[1]})
        if (fd >= 0)
            ::close(fd);
}

bool AnswerRelay::listening() const { return state_->listenFd >= 0; }

void AnswerRelay::delayEveryAnswer(int ms) { state_->everyMs = ms; }

void AnswerRelay::delayOneAnswer(int skip, int ms)
{
    // oneMs is set before skip, so the hold is armed only once its length is in place.
    state_->oneMs = ms;
    state_->skip = skip;
}

// True while a hold is still armed or a held frame has not been written.
bool AnswerRelay::holding() const { return state_->held > 0 || state_->skip >= 0; }

int AnswerRelay::connections() const { return state_->connections; }

} // namespace v92::lorvex::proc
