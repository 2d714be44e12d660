/*
 * Finds the console's privileged access code and opens the modem with it. AccessCodePath picks the
 * file, and ReadAccessCode accepts it only under ownership and mode rules. AccessCode keeps the
 * result for the process, and OpenPrivilegedHandle passes that code to ModemPrivilegeOpen.
 */
#include "access_code.h"
#include "afxwin.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace v92::kestine {

std::string AccessCodePath()
{
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME counts only as an absolute path; otherwise the file is looked for under
    // HOME's .config.
    if (config != nullptr && *config == '/')
        return std::string(config) + "/v92desk/access-code";
    const char *home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/v92desk/access-code";
}

std::string ReadAccessCode(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return DEFAULT_ACCESS_CODE;
    // Refused unless it is a regular file owned by the real user with no group or other permission
    // bits; e.g. mode 0640 has group read, so the default is used.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        std::fprintf(stderr,
            "kestine: %s is not used: it must be a file of yours that only you can read (chmod 600); the "
            "default access code is used\n",
            path.c_str());
        return DEFAULT_ACCESS_CODE;
    }
    std::ifstream in(path);
    std::string code;
    if (!std::getline(in, code) || code.empty())
        return DEFAULT_ACCESS_CODE;
    if (!code.empty() && code.back() == '\r')
        code.pop_back();
    return code;
}

} // namespace v92::kestine

const char *AccessCode()
{
    // A function-local static: the file is read on the first call only, and the returned pointer
    // stays valid for the program's life.
    static const std::string code = v92::kestine::ReadAccessCode(v92::kestine::AccessCodePath());
    return code.c_str();
}

MODEM_HANDLE OpenPrivilegedHandle(CWnd *page)
{
    const uint32_t modemId = ModemEnum();
    if (modemId == 0)
        AfxMessageBox("No Modem Installed or Not compatible version available");
    const MODEM_HANDLE handle = ModemPrivilegeOpen(modemId, 0, AccessCode());
    if (handle == 0)
        page->MessageBox("Unable to Get Modem Handle", AfxGetAppName(), MB_OK);
    return handle;
}
