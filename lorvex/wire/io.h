// Blocking socket helpers for the clients (library and CLI): every wait has a deadline,
// so a vanished or stuck service never hangs a caller.
#pragma once

#include "codec.h"

#include <string>
#include <vector>

namespace v92::lorvex {

enum class ConnectStatus { Ok, NoService, NoPermission, NotAnswering, Failed };

struct Connected {
    int fd = -1;
    ConnectStatus status = ConnectStatus::Failed;
    std::string message; // what went wrong, for a person
};

// Connects to the service's socket, waiting at most timeoutMs for a service whose backlog
// is full (stopped, or swamped).
Connected connectSocket(const std::string &path, int timeoutMs);

// The same with the usual time limit; -1 when no connection came of it.
int connectTo(const std::string &path);

// The user a connected peer runs as; false when the system does not tell.
bool peerUser(int fd, unsigned &uid);

// Writes all of `data`, waiting at most timeoutMs in total.
bool writeAll(int fd, const std::vector<uint8_t> &data, int timeoutMs);

enum class ReadStatus { Ok, Timeout, Closed, Bad };

// Reads frames from a stream, keeping what arrives beyond the current frame.
class FrameReader {
public:
    // Waits for the next whole frame; timeoutMs < 0 waits without limit. The frame's
    // payload stays valid until the next call.
    ReadStatus next(int fd, int timeoutMs, proto::Frame &frame);
    const char *error() const { return error_; }

    // Gives `fd`, read only by this reader, a receive time limit of timeoutMs in the kernel, so
    // that a wait of exactly that long is one blocking read instead of a poll and a read. False
    // when the system refused it (the reader then waits as before).
    bool limitReceives(int fd, int timeoutMs);

private:
    std::vector<uint8_t> buf_;
    size_t start_ = 0;
    const char *error_ = nullptr;
    int limitedFd_ = -1;
    int limitMs_ = 0;
};

// Sends one request and waits for its reply on a request/response connection.
ReadStatus roundTrip(
    int fd, FrameReader &reader, const std::vector<uint8_t> &request, int timeoutMs, proto::Frame &reply);

} // namespace v92::lorvex
