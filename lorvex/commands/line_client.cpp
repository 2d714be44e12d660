/*
 * Speaks the client side of the service's line channel over one socket descriptor: connect must
 * succeed, with its Hello handshake, before send or status are used. Every request is one frame
 * written and one reply frame read through exchange. exchange turns a timeout, a malformed or
 * unexpected reply, a closed connection or the service's Error frame into a message for the
 * caller. The descriptor and the frame reader last as long as the client, and the destructor
 * closes the descriptor.
 */
#include "line_client.h"

#include "paths.h"

#include <unistd.h>

namespace v92::lorvex {
namespace {
// Used for the handshake, for status and for every line command except dial and port open.
constexpr int kTimeoutMs = 5000;
// A real modem answers port open when its set-up is done (a dozen commands of up to 3 s)
// and dial when the call has come about (up to 90 s): the service always answers within
// about two minutes and a half.
constexpr int kOutcomeTimeoutMs = 180000;
} // namespace

LineClient::~LineClient()
{
    // fd_ stays -1 until connect gets a socket, and it is kept even when the handshake then fails,
    // so it is closed here in either case.
    if (fd_ >= 0)
        close(fd_);
}

bool LineClient::exchange(
    const std::vector<uint8_t> &request, proto::Msg expect, std::string &error, proto::Frame &reply, int timeoutMs)
{
    const ReadStatus st = roundTrip(fd_, reader_, request, timeoutMs, reply);
    // An Error frame is checked before the expected type, so the service's own refusal text
    // reaches the caller instead of the generic unexpected-reply message.
    if (st == ReadStatus::Ok && reply.type == proto::Msg::Error) {
        error = "the service refused: " + proto::getText(reply.as<proto::Error>().text);
        return false;
    }
    if (st == ReadStatus::Ok && reply.type == expect)
        return true;
    error = st == ReadStatus::Timeout ? "the service did not answer in time (stopped or busy)"
        : st == ReadStatus::Bad       ? std::string("bad reply from the service: ") + reader_.error()
        : st == ReadStatus::Ok        ? "unexpected reply from the service"
                                      : "the service closed the connection";
    return false;
}

bool LineClient::connect(const std::string &path, std::string &error)
{
    std::string target = path;
    if (target.empty()) {
        const SocketPath p = socketPath(false);
        if (p.path.empty()) {
            error = p.error;
            return false;
        }
        target = p.path;
    }
    const Connected c = connectSocket(target, kTimeoutMs);
    if (c.fd < 0) {
        error = c.message;
        return false;
    }
    fd_ = c.fd;
    // Announces the protocol version and asks for the line channel; the connection counts as made
    // only once a HelloReply comes back.
    const proto::Hello hello{proto::kVersion, static_cast<uint32_t>(proto::Channel::Line), 0};
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, hello);
    proto::Frame reply;
    return exchange(out, proto::Msg::HelloReply, error, reply);
}

std::optional<LineResult> LineClient::send(const proto::Line &request, std::string &error)
{
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Line, request);
    proto::Frame reply;
    const auto cmd = static_cast<proto::LineCmd>(request.command);
    // Only these two wait for the modem's outcome, so they get 180 s instead of 5 s.
    const bool outcome = cmd == proto::LineCmd::Dial || cmd == proto::LineCmd::PortOpen;
    if (!exchange(out, proto::Msg::LineReply, error, reply, outcome ? kOutcomeTimeoutMs : kTimeoutMs))
        return std::nullopt;
    const auto r = reply.as<proto::LineReply>();
    // A status outside 0 to 2 has no LineStatus to become, so it is reported as a bad reply.
    if (r.status < 0 || r.status > 2) {
        error = "bad reply from the service";
        return std::nullopt;
    }
    return LineResult{static_cast<proto::LineStatus>(r.status), proto::getText(r.text)};
}

std::optional<proto::StatusReply> LineClient::status(std::string &error)
{
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Status, nullptr, 0);
    proto::Frame reply;
    if (!exchange(out, proto::Msg::StatusReply, error, reply))
        return std::nullopt;
    return reply.as<proto::StatusReply>();
}

} // namespace v92::lorvex
