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

} // namespace v92::lorvex
