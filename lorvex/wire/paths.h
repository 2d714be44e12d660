// Where the service's socket lives, and the checks that keep it private to its user.
#pragma once

#include <string>

namespace v92::lorvex {

struct SocketPath {
    std::string path;  // empty when there is none to use
    std::string error; // why, when path is empty
};

// LORVEX_SOCKET if set (used as given), else $XDG_RUNTIME_DIR/lorvex/modem.sock, else
// /tmp/lorvex-<uid>/modem.sock. The folder of the two defaults must belong to this user
// and be closed to everyone else (mode 0700); the service creates it so, a client only
// checks it.
SocketPath socketPath(bool createFolder);

// What keeps `dir` from being a folder of this user's own that no one else may enter (mode
// 0700): missing, a link (it leads wherever whoever made it chose), not a folder, another
// user's, or open to others. Whatever is found in such a folder may have been planted, and
// whatever is made there may be read or replaced. `create` makes a missing one, mode 0700.
// Empty when it is fit.
std::string privateFolderProblem(const std::string &dir, bool create);

// The folder `path` names a file in ("." for a bare name).
std::string folderOf(const std::string &path);

// What keeps a service from listening on `path`, checked before anything is created for it: a
// path that names a folder or is too long for a socket, a folder that is missing or closed to
// us. Empty when nothing does.
std::string socketPathProblem(const std::string &path);

// What a client says when nobody listens on `path`: that no service runs there, and why one
// would not start there when something stands in its way.
std::string noServiceMessage(const std::string &path);

} // namespace v92::lorvex
