// Registered messages and their broadcasts between programs. Each program that registered a name
// listens on a socket of its own in the session's private folder, "msg-<name>@<display>.<pid>";
// a broadcast connects to every such socket of the name but its own. Only this user's programs
// are spoken to or listened to: the folder is private and both ends check the peer's user.
//
// One exchange per connection: the sender writes a frame (the magic "V92BCST1", then wParam and
// lParam, 64 bits each in the machine's order), the listener posts the message to its top-level
// windows and answers with one byte, how many took it (at most 255), and closes.
#include "broadcast.h"
#include "user_session.h"
#include "window.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace v92::platform {
namespace {

constexpr char MAGIC[8] = {'V', '9', '2', 'B', 'C', 'S', 'T', '1'};
struct Frame {
    char magic[8];
    uint64_t wParam;
    int64_t lParam;
};
static_assert(sizeof(Frame) == 24);

constexpr UINT FIRST_REGISTERED = 0xC000;
constexpr UINT LAST_REGISTERED = 0xFFFF;
constexpr int ANSWER_TIMEOUT_MS = 2000; // a program whose window thread is stuck counts as absent
constexpr int FRAME_TIMEOUT_MS = 2000;  // a sender that does not finish its frame is dropped

struct Registered {
    std::string name; // as first registered
    UINT id = 0;
    std::string socketPath; // where this program listens, once it does
};

struct Registry {
    std::mutex lock;
    std::vector<Registered> names;
    bool startQueued = false;
};

Registry &registry()
{
    static Registry r;
    return r;
}

bool sameName(const std::string &a, const char *b)
{
    return a.size() == std::strlen(b) &&
        std::equal(a.begin(), a.end(), b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

std::string socketPrefix(const std::string &name) { return "msg-" + fileSafe(name) + "@" + displayName() + "."; }

bool peerIsThisUser(int fd)
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

sockaddr_un addressOf(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

// Posts to this program's top-level windows without an owner; how many took it.
int postToTopLevelWindows(UINT msg, WPARAM wParam, LPARAM lParam)
{
    int reached = 0;
    for (HWND h : topLevelWindows())
        if (const Window *w = findWindow(h); w != nullptr && w->parent == 0 && PostMessage(h, msg, wParam, lParam))
            ++reached;
    return reached;
}

// One connection from another program: its frame, then the answer.
class Sender : public QObject {
public:
    Sender(int fd, UINT msg) : QObject(qApp), fd_(fd), msg_(msg), notifier_(fd, QSocketNotifier::Read)
    {
        connect(&notifier_, &QSocketNotifier::activated, this, [this] { read(); });
        QTimer::singleShot(FRAME_TIMEOUT_MS, this, [this] { deleteLater(); });
    }
    ~Sender() override { ::close(fd_); }

private:
    void read()
    {
        const ssize_t n = ::recv(fd_, buffer_ + got_, sizeof buffer_ - got_, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n <= 0) {
            finish();
            return;
        }
        got_ += static_cast<size_t>(n);
        if (got_ < sizeof(Frame))
            return;
        Frame frame{};
        std::memcpy(&frame, buffer_, sizeof frame);
        if (std::memcmp(frame.magic, MAGIC, sizeof MAGIC) == 0) {
            const int reached =
                postToTopLevelWindows(msg_, static_cast<WPARAM>(frame.wParam), static_cast<LPARAM>(frame.lParam));
            const auto answer = static_cast<unsigned char>(std::min(reached, 255));
            [[maybe_unused]] const ssize_t sent = ::send(fd_, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        }
        finish();
    }
    void finish()
    {
        notifier_.setEnabled(false);
        deleteLater();
    }

    int fd_;
    UINT msg_;
    QSocketNotifier notifier_;
    char buffer_[sizeof(Frame)] = {};
    size_t got_ = 0;
};

void removeSockets()
{
    std::lock_guard guard(registry().lock);
    for (auto &r : registry().names)
        if (!r.socketPath.empty())
            ::unlink(r.socketPath.c_str());
}

// Starts listening for each registered name that has no socket yet. Quiet when it cannot: the
// program then only misses other programs' broadcasts.
void listen()
{
    {
        // A name registered from now on asks again, even when there is nowhere to listen now.
        std::lock_guard guard(registry().lock);
        registry().startQueued = false;
    }
    const std::string folder = sessionFolder();
    if (folder.empty())
        return;
    static const bool removedAtExit = (qAddPostRoutine(removeSockets), true);
    (void)removedAtExit;
    std::lock_guard guard(registry().lock);
    for (auto &r : registry().names) {
        if (!r.socketPath.empty())
            continue;
        const std::string path = folder + "/" + socketPrefix(r.name) + std::to_string(::getpid());
        if (path.size() >= sizeof(sockaddr_un{}.sun_path))
            continue;
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            continue;
        ::unlink(path.c_str()); // left by a program that had this process id before
        const sockaddr_un addr = addressOf(path);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
            ::close(fd);
            continue;
        }
        r.socketPath = path;
        const UINT msg = r.id;
        auto *notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
        QObject::connect(notifier, &QSocketNotifier::activated, [fd, msg] {
            for (int peer; (peer = ::accept4(fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                if (peerIsThisUser(peer))
                    new Sender(peer, msg);
                else
                    ::close(peer);
            }
        });
    }
}

// Listening starts at the first turn of the message loop: by then the program's windows exist, so a
// broadcast that is answered has been taken by a window.
void queueListen()
{
    QMetaObject::invokeMethod(
        qApp, [] { listen(); }, Qt::QueuedConnection);
}

void listenOnceTheApplicationRuns() { queueListen(); }

const Registered *findRegistered(UINT msg)
{
    for (const auto &r : registry().names)
        if (r.id == msg)
            return &r;
    return nullptr;
}

// Sends the frame to one listening program; how many of its windows took the message.
int sendTo(const std::string &path, WPARAM wParam, LPARAM lParam)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
        return 0;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    const sockaddr_un addr = addressOf(path);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED)
            ::unlink(path.c_str()); // its program is gone
        ::close(fd);
        return 0;
    }
    int reached = 0;
    Frame frame{};
    std::memcpy(frame.magic, MAGIC, sizeof MAGIC);
    frame.wParam = static_cast<uint64_t>(wParam);
    frame.lParam = static_cast<int64_t>(lParam);
    pollfd answer{fd, POLLIN, 0};
    unsigned char count = 0;
    if (peerIsThisUser(fd) && ::send(fd, &frame, sizeof frame, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof frame) &&
        ::poll(&answer, 1, ANSWER_TIMEOUT_MS) == 1 && ::recv(fd, &count, 1, 0) == 1)
        reached = count;
    ::close(fd);
    return reached;
}

} // namespace

BOOL broadcastMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    int reached = postToTopLevelWindows(msg, wParam, lParam);
    std::string prefix;
    {
        std::lock_guard guard(registry().lock);
        if (const Registered *r = findRegistered(msg))
            prefix = socketPrefix(r->name);
    }
    const std::string folder = prefix.empty() ? std::string() : sessionFolder();
    if (folder.empty())
        return reached > 0 ? TRUE : FALSE;
    const std::string own = std::to_string(::getpid());
    std::vector<std::string> peers;
    if (DIR *dir = ::opendir(folder.c_str())) {
        while (const dirent *entry = ::readdir(dir)) {
            const std::string file = entry->d_name;
            if (file.size() > prefix.size() && file.compare(0, prefix.size(), prefix) == 0 &&
                file.substr(prefix.size()) != own)
                peers.push_back(folder + "/" + file);
        }
        ::closedir(dir);
    }
    for (const auto &path : peers)
        reached += sendTo(path, wParam, lParam);
    return reached > 0 ? TRUE : FALSE;
}

} // namespace v92::platform

UINT RegisterWindowMessageA(LPCSTR lpString)
{
    using namespace v92::platform;
    if (lpString == nullptr || *lpString == '\0')
        return 0;
    auto &reg = registry();
    std::lock_guard guard(reg.lock);
    for (const auto &r : reg.names)
        if (sameName(r.name, lpString))
            return r.id;
    const UINT id = FIRST_REGISTERED + static_cast<UINT>(reg.names.size());
    if (id > LAST_REGISTERED)
        return 0;
    reg.names.push_back({lpString, id, {}});
    // Names registered before the application object exists (as a program's constants are) start
    // listening once it does.
    if (!reg.startQueued) {
        reg.startQueued = true;
        if (QCoreApplication::instance() != nullptr)
            queueListen();
        else
            qAddPreRoutine(listenOnceTheApplicationRuns);
    }
    return id;
}
