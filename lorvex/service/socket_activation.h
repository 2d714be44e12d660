// The listening socket a service manager hands over (systemd's socket activation): the user's
// lorvexd.socket listens on the modem service's socket, and the first program that connects
// there starts lorvexd with that socket as descriptor 3. The protocol is sd_listen_fds(3)'s:
// LISTEN_PID names the process the descriptors are for, LISTEN_FDS how many there are from 3 on,
// LISTEN_FDNAMES their names, separated by colons.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace v92::lorvex {

// What the three variables say to process `pid`: how many descriptors it was handed (0 when they
// are absent or meant for another process), their names, or why they make no sense.
struct ListenEnvironment {
    int count = 0;
    std::vector<std::string> names; // one a descriptor when LISTEN_FDNAMES is set
    std::string error;
};
ListenEnvironment readListenEnvironment(
    const char *listenPid, const char *listenFds, const char *listenFdNames, pid_t pid);

// The path a listening UNIX stream socket is bound to; empty, with why, for anything else.
std::string listeningPath(int fd, std::string &why);

// Takes a socket the service manager handed to this process. The variables are removed, so that
// no program lorvexd starts takes them for its own. Nothing handed over: true, `listenFd` -1. One
// listening UNIX stream socket: true, `listenFd` it (close-on-exec) and `socketPath` its path,
// which must be the path asked for when one was (`socketPath` not empty). Anything else: false,
// with why.
bool takeHandedSocket(std::string &socketPath, int &listenFd, std::string &error);

} // namespace v92::lorvex
