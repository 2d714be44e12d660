// Blocking socket helpers for the clients (library and CLI): every wait has a deadline,
// so a vanished or stuck service never hangs a caller.
#pragma once

#include "codec.h"

#include <string>
#include <vector>

namespace v92::lorvex {

// Connects to the service's socket; -1 when nothing listens there.
int connectTo(const std::string &path);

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

private:
    std::vector<uint8_t> buf_;
    size_t start_ = 0;
    const char *error_ = nullptr;
};

// Sends one request and waits for its reply on a request/response connection.
ReadStatus roundTrip(
    int fd, FrameReader &reader, const std::vector<uint8_t> &request, int timeoutMs, proto::Frame &reply);

} // namespace v92::lorvex
