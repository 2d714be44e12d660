/*
 * Opens pseudo-terminals. openPseudoTerminal makes the master and finds its slave's name, and
 * HeldPseudoTerminal::open calls it, then opens that slave itself and makes it raw, so that its
 * destructor closes both descriptors.
 */
#include "pseudo_terminal.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace v92::lorvex {

bool openPseudoTerminal(bool nonBlocking, int &master, std::string &slave, std::string &why)
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | (nonBlocking ? O_NONBLOCK : 0));
    char name[128];
    // grantpt and unlockpt must succeed before the slave can be opened; ptsname_r fills this local
    // buffer rather than a shared static one.
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0 || ptsname_r(fd, name, sizeof name) != 0) {
        why = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    master = fd;
    slave = name;
    return true;
}

HeldPseudoTerminal::~HeldPseudoTerminal()
{
    if (slaveFd_ >= 0)
        close(slaveFd_);
    if (master_ >= 0)
        close(master_);
}

bool HeldPseudoTerminal::open(bool nonBlocking, const std::string &what, std::string &why)
{
    if (!openPseudoTerminal(nonBlocking, master_, slave_, why)) {
        why = "cannot open " + what + ": " + why;
        return false;
    }
    // When this open or tcgetattr fails, master_ is already set and stays open until the
    // destructor closes it.
    slaveFd_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    if (slaveFd_ < 0 || tcgetattr(slaveFd_, &tio) != 0) {
        why = "cannot open " + slave_ + ": " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&tio);
    // The raw settings go on the slave held here, so a program opening the slave later finds them
    // already in place.
    tcsetattr(slaveFd_, TCSANOW, &tio);
    return true;
}

} // namespace v92::lorvex
