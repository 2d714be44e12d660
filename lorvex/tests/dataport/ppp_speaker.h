// A small PPP speaker for the tests, on the dialer's side of a call: HDLC-like framing (flags,
// escapes, the 16-bit FCS), LCP and IPCP opened with a peer, the peer's echoes answered and
// echoes of its own sent, Terminate. It asks the peer for an async map of 0, as pppd does by
// default, so the peer sends CR and LF unescaped: text in an echo crosses the line as it
// would inside any IP packet. It sends no IP packet. Every frame it receives is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex::ppp {

class Speaker {
public:
    // `fd`: non-blocking, the call's line.
    explicit Speaker(int fd) : fd_(fd) {}

    // LCP, then IPCP, opened within `limitMs`.
    bool open(int limitMs);
    // An Echo-Request carrying `data`; its identifier.
    uint8_t sendEcho(const std::string &data);
    // The data of the Echo-Reply to `id`, once it has come within `limitMs`.
    std::optional<std::string> awaitEchoReply(uint8_t id, int limitMs);
    // Terminate-Request, answered by Terminate-Ack within `limitMs`.
    bool terminate(int limitMs);

    // Frames received whose FCS, escapes or length were wrong.
    size_t badFrames() const { return bad_; }
    size_t goodFrames() const { return good_; }
    // What happened, for a failure's message.
    const std::string &story() const { return story_; }

private:
    void sendPacket(uint16_t protocol, uint8_t code, uint8_t id, const std::string &data);
    // Reads and answers frames until `done` holds; false after `limitMs`.
    bool run(int limitMs, const std::function<bool()> &done);
    void frame(const std::string &bytes);
    void packet(uint16_t protocol, const std::string &body);
    void lcp(uint8_t code, uint8_t id, const std::string &data);
    void ipcp(uint8_t code, uint8_t id, const std::string &data);
    void note(const std::string &what);

    int fd_;
    std::string in_;
    bool synced_ = false; // a flag has come: frames from here on
    bool escaped_ = false;
    std::string current_;
    uint8_t nextId_ = 1;
    bool lcpAcked_ = false, lcpPeerAcked_ = false;
    bool ipcpAcked_ = false, ipcpPeerAcked_ = false;
    bool ipcpStarted_ = false;
    uint32_t address_ = 0; // ours, as the peer gave it
    std::vector<std::pair<uint8_t, std::string>> echoReplies_;
    bool terminated_ = false;
    size_t bad_ = 0, good_ = 0;
    std::string story_;
};

} // namespace v92::lorvex::ppp
