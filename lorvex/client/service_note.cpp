/*
 * Builds the one stderr line for a program that finds no modem service and prints it once per
 * process: sayNoService looks up the socket path and whether a file is there, and noServiceNote
 * turns those into one of three wordings.
 */
#include "service_note.h"
#include "paths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

namespace v92::lorvex::client {

std::string noServiceNote(
    const std::string &program, const std::string &socketPath, const std::string &pathError, bool socketExists)
{
    const std::string what = "start lorvexd, or the user service: systemctl --user start lorvexd";
    if (socketPath.empty())
        return program + ": no modem service: " + pathError + "; " + what;
    if (socketExists)
        return program + ": the modem service at " + socketPath + " does not answer; " + what;
    return program + ": no modem service at " + socketPath + "; " + what;
}

void sayNoService()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const SocketPath where = socketPath(false);
        struct stat st {};
        // Without a path, stat is not tried; a failing stat reads as no socket at all.
        const bool exists = !where.path.empty() && ::stat(where.path.c_str(), &st) == 0;
        const std::string line = noServiceNote(program_invocation_short_name, where.path, where.error, exists);
        std::fprintf(stderr, "%s\n", line.c_str());
    });
}

} // namespace v92::lorvex::client
