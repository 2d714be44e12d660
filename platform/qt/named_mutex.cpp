// Named mutexes, as far as programs use them: to learn whether another program of this user on
// this display already holds a name (one instance per session). The name is held by a socket in
// the abstract namespace (user_session.h): no file is made, and the system lets go of the name when
// its holder closes the handle or dies, so neither a clean exit nor a crash leaves anything behind.
// The holder answers who it is, so a name taken by another user's program holds nobody up.
#include "user_session.h"
#include "winbase.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

namespace v92::platform {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct Held {
    int fd = -1; // the socket holding the name; -1 for a handle that only names it
    // Empties the queue of programs that asked who holds the name, so it never fills.
    std::unique_ptr<QSocketNotifier> answering;
};

struct Mutexes {
    std::mutex lock;
    std::map<HANDLE, Held> handles;
    HANDLE next = 0x40000;
};

Mutexes &mutexes()
{
    static Mutexes m;
    return m;
}

HANDLE fail(DWORD error)
{
    t_lastError = error;
    return 0;
}

std::unique_ptr<QSocketNotifier> answerAsked(int fd)
{
    if (QCoreApplication::instance() == nullptr)
        return nullptr;
    auto notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [fd] {
        // The asker read the answer from the connection itself: it is closed unread.
        while (true) {
            const int asked = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (asked < 0)
                break;
            ::close(asked);
        }
    });
    return notifier;
}

} // namespace
} // namespace v92::platform

HANDLE CreateMutexA(void * /*lpMutexAttributes*/, BOOL /*bInitialOwner*/, LPCSTR lpName)
{
    using namespace v92::platform;
    if (lpName == nullptr || *lpName == '\0')
        return fail(ERROR_INVALID_PARAMETER);
    const std::string name = std::string("mutex-") + lpName;
    Held held;
    DWORD error = ERROR_SUCCESS;
    held.fd = holdSessionName(name, true);
    if (held.fd >= 0) {
        held.answering = answerAsked(held.fd);
    } else if (errno != EADDRINUSE) {
        return fail(ERROR_ACCESS_DENIED);
    } else if (sessionNameHeldByThisUser(name)) {
        error = ERROR_ALREADY_EXISTS; // another handle of this user holds the name: this one only names it
    } else {
        // Held by someone who does not answer as this user: the name cannot be had here.
        return fail(ERROR_ACCESS_DENIED);
    }
    auto &m = mutexes();
    std::lock_guard guard(m.lock);
    const HANDLE h = m.next;
    m.next += 4;
    m.handles.emplace(h, std::move(held));
    t_lastError = error;
    return h;
}

BOOL CloseHandle(HANDLE hObject)
{
    using namespace v92::platform;
    auto &m = mutexes();
    std::lock_guard guard(m.lock);
    auto it = m.handles.find(hObject);
    if (it == m.handles.end()) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    it->second.answering.reset();
    if (it->second.fd >= 0)
        ::close(it->second.fd); // lets go of the name if this handle held it
    m.handles.erase(it);
    return TRUE;
}

DWORD GetLastError() { return v92::platform::t_lastError; }
