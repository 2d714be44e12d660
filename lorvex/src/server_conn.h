// A client connection of the service, shared by the files of the Server.
#pragma once

#include "server.h"

namespace v92::lorvex {

struct Server::Conn {
    enum class Kind { New, Requests, Events, Line };
    uint64_t id = 0;
    int fd = -1;
    Kind kind = Kind::New;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outStart = 0;
    bool closing = false; // an error went out: close once it is sent
    bool dead = false;    // dropped this round; closed after it
    uint64_t session = 0;

    size_t pending() const { return out.size() - outStart; }
};

} // namespace v92::lorvex
