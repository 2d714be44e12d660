// The privileged-access code both pages open the modem with: a setting of the console, read from
// the user's configuration, with the default the modem service uses; and the opening itself.
#pragma once

#include "lorvex.h"

#include <string>

class CWnd;

// A page's own privileged handle: finds the modem and opens it with the access code, telling the
// user of each failure (no modem: the application's box; no handle: the page's own box). 0 when it
// could not be opened.
MODEM_HANDLE OpenPrivilegedHandle(CWnd *page);

// The code: the first line of $XDG_CONFIG_HOME/v92desk/access-code (~/.config/... without it),
// a file only its owner may read; else the default. Read once.
const char *AccessCode();

namespace v92::kestine {
constexpr const char *DEFAULT_ACCESS_CODE = "Wren53";
// Reads the code from `path`; the default when there is no such file. A file others may read, or
// one that is not the user's, is not used (and stderr says so): the code is a secret.
std::string ReadAccessCode(const std::string &path);
std::string AccessCodePath();
} // namespace v92::kestine
