/*
 * Finds the socket path that clients and the service use, and judges the folders around it.
 * socketPath takes LORVEX_SOCKET as given, or else a per-user folder, which it passes to
 * privateFolderProblem. The service calls it with createFolder, so a missing folder is made with
 * mode 0700. socketPathProblem checks a path before the service listens on it, and
 * noServiceMessage reuses it to tell a client why nothing answers. Each check returns a message
 * for a person, empty when nothing stands in the way.
 */
#include "paths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex {

std::string privateFolderProblem(const std::string &dir, bool create)
{
    // EEXIST is not an error: a folder that already exists goes through the same checks as a new
    // one.
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + dir + ": " + std::strerror(errno);
    struct stat st {};
    // lstat rather than stat, so a symbolic link is seen as itself and refused instead of
    // followed.
    if (lstat(dir.c_str(), &st) != 0)
        return dir + " does not exist";
    if (S_ISLNK(st.st_mode))
        return dir + " is a link, not a folder; refusing to use it";
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    if (st.st_uid != geteuid())
        return dir + " belongs to another user; refusing to use it";
    // Any group or other bit fails the check, e.g. 0750 or 0777; only modes with neither pass.
    if (st.st_mode & 077)
        return dir + " is open to other users (mode must be 0700); refusing to use it";
    return {};
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    // For example, "/x" gives "/", "a/b/c" gives "a/b", and "sock" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string socketPathProblem(const std::string &path)
{
    if (path.empty())
        return "no socket path given";
    if (path.back() == '/')
        return path + " names a folder; the socket needs a file name in it";
    // The limit leaves room for the terminating zero in sun_path.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path))
        return "socket path too long (" + std::to_string(path.size()) + " bytes; at most " +
            std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) + "): " + path;
    const std::string dir = folderOf(path);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0)
        return "the socket's folder " + dir + " cannot be used: " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "the socket's folder " + dir + " is not a folder";
    // Creating the socket file needs write and search permission on its folder; access checks them
    // with the process's real ids.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "cannot create the socket in " + dir + ": " + std::strerror(errno);
    return {};
}

std::string noServiceMessage(const std::string &path)
{
    const std::string none = "no modem service on " + path;
    struct stat st {};
    // Something other than a socket already standing at the path keeps the service from listening
    // there.
    if (lstat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode))
        return none + ", and lorvexd will not start there: " + path + " exists and is not a socket (remove it, or " +
            "give lorvexd another --socket)";
    if (const std::string why = socketPathProblem(path); !why.empty())
        return none + ", and lorvexd will not start there: " + why;
    return none + " (start lorvexd)";
}

SocketPath socketPath(bool createFolder)
{
    SocketPath out;
    std::string path;
    // An explicit path skips the folder checks and is used as given, apart from the length check
    // below.
    if (const char *explicitPath = std::getenv("LORVEX_SOCKET"); explicitPath && *explicitPath) {
        path = explicitPath;
    } else {
        std::string dir;
        // Only an absolute XDG_RUNTIME_DIR is used; an empty or relative one falls back to /tmp.
        if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
            dir = std::string(run) + "/lorvex";
        else
            dir = "/tmp/lorvex-" + std::to_string(geteuid());
        if (auto error = privateFolderProblem(dir, createFolder); !error.empty()) {
            // Only a missing folder gets the hint, because the service creates the folder when it
            // starts.
            out.error = error + (error == dir + " does not exist" ? " (is lorvexd running?)" : "");
            return out;
        }
        path = dir + "/modem.sock";
    }
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        out.error = "socket path too long: " + path;
        return out;
    }
    out.path = path;
    return out;
}

} // namespace v92::lorvex
