/*
 * Runs a Unix-socket echo server. The constructor binds and listens at the path, then starts serve
 * on its own thread. That thread polls a wake pipe, the listener and every accepted peer, and
 * sends back whatever each peer sends. The destructor writes to the wake pipe to end the loop,
 * joins, closes the descriptors and unlinks the path.
 */
#include "echo_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace v92::bench {

EchoServer::EchoServer(std::string path) : path_(std::move(path))
{
    // If the pipe or the bind fails, listener_ stays -1, so listening() reports false and no
    // thread starts.
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return;
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(listener_, 4) != 0) {
        ::close(listener_);
        listener_ = -1;
        return;
    }
    thread_ = std::thread([this] { serve(); });
}

EchoServer::~EchoServer()
{
    if (thread_.joinable()) {
        // Any byte on the wake pipe ends serve's loop, and join waits for that before the
        // descriptors it polls are closed.
        [[maybe_unused]] const auto n = ::write(wake_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            ::close(fd);
    ::unlink(path_.c_str());
}

void EchoServer::serve()
{
    std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    while (::poll(fds.data(), fds.size(), -1) > 0) {
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN)
            if (const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); peer >= 0)
                fds.push_back({peer, POLLIN, 0});
        for (size_t i = 2; i < fds.size();) {
            if (fds[i].revents == 0) {
                ++i;
                continue;
            }
            char buffer[256];
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // A zero or failed read ends that peer. Its slot is erased and i stays put, so it now
            // points at the next entry.
            if (n <= 0) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            [[maybe_unused]] const auto sent = ::send(fds[i].fd, buffer, static_cast<size_t>(n), MSG_NOSIGNAL);
            ++i;
        }
    }
    for (size_t i = 2; i < fds.size(); ++i)
        ::close(fds[i].fd);
}

} // namespace v92::bench
