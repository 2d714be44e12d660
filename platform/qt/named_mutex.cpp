// Named mutexes, as far as programs use them: to learn whether another program of this user on
// this display already holds a name (one instance per session). The name is a lock on a file in
// the session folder; the system lets go of it when its holder closes the handle or dies, so a
// crashed program never leaves its name taken.
#include "user_session.h"
#include "winbase.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

namespace v92::platform {
namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

struct Mutexes {
    std::mutex lock;
    std::map<HANDLE, int> files; // handle -> the open lock file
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

} // namespace
} // namespace v92::platform

HANDLE CreateMutexA(void * /*lpMutexAttributes*/, BOOL /*bInitialOwner*/, LPCSTR lpName)
{
    using namespace v92::platform;
    if (lpName == nullptr || *lpName == '\0')
        return fail(ERROR_INVALID_PARAMETER);
    const std::string folder = sessionFolder();
    if (folder.empty())
        return fail(ERROR_ACCESS_DENIED);
    const std::string path = folder + "/mutex-" + fileSafe(lpName) + "@" + displayName();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return fail(ERROR_ACCESS_DENIED);
    DWORD error = ERROR_SUCCESS;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK) {
            ::close(fd);
            return fail(ERROR_ACCESS_DENIED);
        }
        error = ERROR_ALREADY_EXISTS; // another handle holds the name: this one only names it
    }
    auto &m = mutexes();
    std::lock_guard guard(m.lock);
    const HANDLE h = m.next;
    m.next += 4;
    m.files.emplace(h, fd);
    t_lastError = error;
    return h;
}

BOOL CloseHandle(HANDLE hObject)
{
    using namespace v92::platform;
    auto &m = mutexes();
    std::lock_guard guard(m.lock);
    auto it = m.files.find(hObject);
    if (it == m.files.end()) {
        t_lastError = ERROR_INVALID_HANDLE;
        return FALSE;
    }
    ::close(it->second); // lets go of the name if this handle held it
    m.files.erase(it);
    return TRUE;
}

DWORD GetLastError() { return v92::platform::t_lastError; }
