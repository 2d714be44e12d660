/*
 * Reads the service manager's socket-activation variables and, when they name this process, takes
 * over the descriptor handed at 3. readListenEnvironment only parses the three strings, so any
 * values and pid can be passed to it. takeHandedSocket feeds it the real environment and removes
 * the variables. It then marks the descriptors close-on-exec and asks listeningPath whether
 * descriptor 3 is a listening UNIX stream socket with a filesystem path.
 */
#include "socket_activation.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex {
namespace {

// Handed descriptors are numbered from here up: with LISTEN_FDS=2 they are 3 and 4.
constexpr int kFirstHanded = 3; // SD_LISTEN_FDS_START

// A whole decimal number from 0 to `most`; -1 for anything else.
long wholeNumber(const char *text, long most)
{
    // Only digits pass, so an empty string, "+5", " 5" or "5x" give -1 here rather than whatever
    // strtol would make of them.
    if (!text || !*text || std::strspn(text, "0123456789") != std::strlen(text) || std::strlen(text) > 10)
        return -1;
    const long n = std::strtol(text, nullptr, 10);
    return n <= most ? n : -1;
}

} // namespace

ListenEnvironment readListenEnvironment(
    const char *listenPid, const char *listenFds, const char *listenFdNames, pid_t pid)
{
    ListenEnvironment out;
    if (!listenPid)
        return out;
    const long forPid = wholeNumber(listenPid, INT_MAX);
    if (forPid <= 0) {
        out.error = std::string("LISTEN_PID is not a process id: '") + listenPid + "'";
        return out;
    }
    if (forPid != pid || !listenFds)
        return out; // handed to another process (our parent, say): not ours
    // The cap INT_MAX - 3 keeps kFirstHanded + count, the loop bound in takeHandedSocket, within
    // an int.
    const long count = wholeNumber(listenFds, INT_MAX - kFirstHanded);
    if (count < 0) {
        out.error = std::string("LISTEN_FDS is not a number of descriptors: '") + listenFds + "'";
        return out;
    }
    if (listenFdNames) {
        std::string names = listenFdNames;
        // Splits at every colon and keeps empty pieces: "a::b" gives three names, "a" gives one.
        for (size_t start = 0;;) {
            const size_t colon = names.find(':', start);
            out.names.push_back(names.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos)
                break;
            start = colon + 1;
        }
        if (out.names.size() != static_cast<size_t>(count)) {
            out.error = "LISTEN_FDNAMES names " + std::to_string(out.names.size()) + " descriptors, LISTEN_FDS " +
                std::to_string(count);
            out.names.clear();
            return out;
        }
    }
    out.count = static_cast<int>(count);
    return out;
}

std::string listeningPath(int fd, std::string &why)
{
    int type = 0, listening = 0;
    socklen_t size = sizeof type;
    // SO_TYPE is asked first because its failure tells a closed descriptor (EBADF) from an open
    // one that is not a socket.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) {
        why = errno == EBADF ? "is not open" : "is not a socket";
        return {};
    }
    sockaddr_un addr{};
    socklen_t addrSize = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &addrSize) != 0 || addr.sun_family != AF_UNIX) {
        why = "is not a UNIX socket";
        return {};
    }
    // The SO_TYPE call overwrote size, so it is reset to the buffer's size.
    size = sizeof listening;
    if (type != SOCK_STREAM) {
        why = "is not a stream socket (ListenStream=)";
        return {};
    }
    if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
        why = "does not listen";
        return {};
    }
    // An unnamed socket returns no path bytes and an abstract one's path starts with a NUL; both
    // are refused, so any result is a filesystem path.
    const size_t pathBytes =
        addrSize > offsetof(sockaddr_un, sun_path) ? addrSize - offsetof(sockaddr_un, sun_path) : 0;
    if (pathBytes == 0 || addr.sun_path[0] == '\0') {
        why = "has no path (an abstract or unnamed socket)";
        return {};
    }
    // Bounded by the returned length and the array, because a path that fills sun_path has no
    // terminating NUL.
    return std::string(addr.sun_path, strnlen(addr.sun_path, std::min(pathBytes, sizeof addr.sun_path)));
}

bool takeHandedSocket(std::string &socketPath, int &listenFd, std::string &error)
{
    // Set first so that every false return leaves -1.
    listenFd = -1;
    const ListenEnvironment env = readListenEnvironment(
        std::getenv("LISTEN_PID"), std::getenv("LISTEN_FDS"), std::getenv("LISTEN_FDNAMES"), getpid());
    // Removed before the values are judged, so even malformed ones are not passed on to programs
    // started later.
    for (const char *name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"})
        unsetenv(name);
    if (!env.error.empty()) {
        error = "the service manager's socket cannot be taken: " + env.error;
        return false;
    }
    if (env.count == 0)
        return true;
    // Close-on-exec is set before the count check, so surplus descriptors are not inherited on
    // that error path either; a failure here means the number is not open.
    for (int fd = kFirstHanded; fd < kFirstHanded + env.count; ++fd)
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            error = "the service manager said it handed over descriptor " + std::to_string(fd) + ", which is not open";
            return false;
        }
    if (env.count > 1) {
        error = "the service manager handed over " + std::to_string(env.count) +
            " sockets; lorvexd listens on one (one ListenStream= in lorvexd.socket)";
        return false;
    }
    std::string why;
    const std::string path = listeningPath(kFirstHanded, why);
    if (path.empty()) {
        error = "the socket the service manager handed over " + why;
        return false;
    }
    // An empty socketPath means no path was asked for, and the handed path is accepted.
    if (!socketPath.empty() && socketPath != path) {
        error = "--socket " + socketPath + " is not the socket the service manager handed over (" + path +
            "): lorvexd.socket's ListenStream= says where the service listens";
        return false;
    }
    socketPath = path;
    listenFd = kFirstHanded;
    return true;
}

} // namespace v92::lorvex
