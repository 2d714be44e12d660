/*
 * Finds the path of the service's Unix socket and, for the default locations, checks the folder
 * that holds it. The service calls socketPath with createFolder true and clients call it with
 * false. Any problem comes back as an error text with an empty path.
 */
#include "paths.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex {
namespace {

std::string checkFolder(const std::string &dir, bool create)
{
    if (create && mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot create " + dir + ": " + std::strerror(errno);
    struct stat st {};
    // lstat does not follow links, so a symbolic link in place of the folder fails the directory
    // check. The umask can narrow mkdir's 0700 but never widen it, and the mode check below also
    // runs on a folder that already existed.
    if (lstat(dir.c_str(), &st) != 0)
        return dir + " does not exist (is lorvexd running?)";
    if (!S_ISDIR(st.st_mode))
        return dir + " is not a folder";
    if (st.st_uid != geteuid())
        return dir + " belongs to another user; refusing to use it";
    if (st.st_mode & 077)
        return dir + " is open to other users (mode must be 0700); refusing to use it";
    return {};
}

} // namespace

SocketPath socketPath(bool createFolder)
{
    SocketPath out;
    std::string path;
    if (const char *explicitPath = std::getenv("LORVEX_SOCKET"); explicitPath && *explicitPath) {
        path = explicitPath;
    } else {
        std::string dir;
        // XDG_RUNTIME_DIR is used only when it holds an absolute path.
        if (const char *run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/')
            dir = std::string(run) + "/lorvex";
        else
            dir = "/tmp/lorvex-" + std::to_string(geteuid());
        if (auto error = checkFolder(dir, createFolder); !error.empty()) {
            out.error = error;
            return out;
        }
        path = dir + "/modem.sock";
    }
    // This is the same limit connectTo uses: the path and its NUL must fit in sun_path. An
    // explicit LORVEX_SOCKET skips the folder checks but not this one.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        out.error = "socket path too long: " + path;
        return out;
    }
    out.path = path;
    return out;
}

} // namespace v92::lorvex
