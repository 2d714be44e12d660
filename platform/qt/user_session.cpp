#include "user_session.h"

#include <QGuiApplication>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace v92::platform {

std::string sessionFolderPath()
{
    if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run != nullptr && *run == '/')
        return std::string(run) + "/v92desk";
    return "/tmp/v92desk-" + std::to_string(geteuid());
}

std::string sessionFolder(std::string *error)
{
    auto refuse = [&](const std::string &why) {
        if (error != nullptr)
            *error = why;
        return std::string();
    };
    const std::string dir = sessionFolderPath();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return refuse("cannot create " + dir + ": " + std::strerror(errno));
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return refuse(dir + " is not a folder");
    if (st.st_uid != geteuid())
        return refuse(dir + " belongs to another user");
    if (st.st_mode & 077)
        return refuse(dir + " is open to other users (its mode must be 0700)");
    return dir;
}

namespace {

// The session's folder, the name and the display: the same user's programs in one session meet
// under one name, and a test with a runtime folder of its own under a name of its own. A name too
// long for a socket address is shortened to a digest of itself.
std::pair<sockaddr_un, socklen_t> sessionAddress(const std::string &name)
{
    std::string full = sessionFolderPath() + "/" + fileSafe(name) + "@" + displayName();
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (full.size() + 1 > sizeof addr.sun_path) {
        uint64_t digest = 1469598103934665603ULL; // FNV-1a
        for (const unsigned char c : full)
            digest = (digest ^ c) * 1099511628211ULL;
        char shortened[64];
        std::snprintf(shortened, sizeof shortened, "v92desk-%u-%016llx", static_cast<unsigned>(geteuid()),
            static_cast<unsigned long long>(digest));
        full = shortened;
    }
    // The abstract namespace: the address starts with a zero byte and ends where its length says.
    std::memcpy(addr.sun_path + 1, full.data(), full.size());
    return {addr, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + full.size())};
}

} // namespace

int holdSessionName(const std::string &name, bool answering)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    const auto [addr, size] = sessionAddress(name);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), size) != 0 || (answering && ::listen(fd, 16) != 0)) {
        const int why = errno;
        ::close(fd);
        errno = why;
        return -1;
    }
    return fd;
}

bool sessionNameHeldByThisUser(const std::string &name)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const auto [addr, size] = sessionAddress(name);
    // A listening socket takes the connection into its queue at once: its credentials are there
    // without its program doing anything.
    ucred peer{};
    socklen_t peerSize = sizeof peer;
    const bool ours = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), size) == 0 &&
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) == 0 && peerSize == sizeof peer &&
        peer.uid == ::geteuid();
    ::close(fd);
    return ours;
}

std::string displayName()
{
    QString platform = QGuiApplication::platformName();
    if (platform.isEmpty())
        platform = qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("default"));
    std::string name = platform.toStdString();
    if (platform.startsWith(QLatin1String("wayland"))) {
        name += "-" + qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0")).toStdString();
    } else if (platform == QLatin1String("xcb")) {
        // ":0" and ":0.0" are the same display; only the screen differs.
        std::string display = qEnvironmentVariable("DISPLAY").toStdString();
        if (const auto colon = display.rfind(':'); colon != std::string::npos)
            if (const auto dot = display.find('.', colon); dot != std::string::npos)
                display.resize(dot);
        name += "-" + display;
    }
    return fileSafe(name);
}

std::string fileSafe(std::string_view name)
{
    std::string out(name);
    for (char &c : out)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'))
            c = '_';
    return out;
}

} // namespace v92::platform
