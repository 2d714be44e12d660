// A client connection of the service, shared by the files of the Server.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace v92::lorvex {

// Tags of the descriptors in the epoll set that are not connections.
constexpr uint64_t kWakeId = ~uint64_t(0);
constexpr uint64_t kListenId = ~uint64_t(0) - 1;
constexpr uint64_t kModemPortId = ~uint64_t(0) - 2;  // the back end's descriptor (a serial port)
constexpr uint64_t kDataMasterId = ~uint64_t(0) - 3; // the data port's terminal
constexpr uint64_t kDataNotifyId = ~uint64_t(0) - 4; // ...and the notes of dialers opening it
constexpr uint64_t kFarEndId = ~uint64_t(0) - 5;     // the far end of the simulated call

struct Conn {
    enum class Kind { New, Requests, Events, Line, FarEnd, Queries };
    uint64_t id = 0;
    int fd = -1;
    Kind kind = Kind::New;
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
    size_t outStart = 0;
    bool closing = false;    // an error went out: close once it is sent
    bool dead = false;       // dropped this round; closed after it
    bool waiting = false;    // its reply is on the way: nothing more is read until it has gone
    bool peerClosed = false; // the peer has sent all it will: answer what came, then close
    uint32_t watched = 0;    // the epoll events asked for now
    uint64_t session = 0;
    size_t handles = 0;              // modem handles this session holds
    uint32_t wrongCodes = 0;         // wrong access codes on this connection
    uint32_t wrongCodesSaid = 0;     // ...of which the log has told
    std::optional<uint32_t> peerUid; // the user at the other end, asked once it matters

    size_t pending() const { return out.size() - outStart; }
};

} // namespace v92::lorvex
