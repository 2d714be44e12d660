// The line channel from the client side: what lorvexctl (and the tests and benchmarks
// that play the line) use to send line commands and read the modem's status.
#pragma once

#include "io.h"
#include "modem_backend.h"

#include <optional>
#include <string>

namespace v92::lorvex {

class LineClient {
public:
    LineClient() = default;
    ~LineClient();
    LineClient(const LineClient &) = delete;
    LineClient &operator=(const LineClient &) = delete;

    // Connects to `path`, or to the usual socket when it is empty.
    bool connect(const std::string &path, std::string &error);
    // Dial and port open may wait for their outcome (a real modem): up to 3 minutes.
    std::optional<LineResult> send(const proto::Line &request, std::string &error);
    std::optional<proto::StatusReply> status(std::string &error);

private:
    bool exchange(const std::vector<uint8_t> &request, proto::Msg expect, std::string &error, proto::Frame &reply,
        int timeoutMs = 5000);

    int fd_ = -1;
    FrameReader reader_;
};

} // namespace v92::lorvex
