/*
 * Speaks just enough PPP over a file descriptor to open a link and exchange LCP echoes, framed as
 * in RFC 1662 (async HDLC with 0x7E flags, 0x7D escapes and a 16-bit FCS). The public calls send
 * packets through sendPacket and then drive run, which reads bytes, cuts them into frames and
 * hands each good one to frame, then packet, then lcp or ipcp. Those handlers answer the peer and
 * set flags and reply lists in the Speaker. The run loop stops when the caller's condition over
 * those flags holds. open must come first; echoes and terminate rely on the link it opened.
 */
#include "ppp_speaker.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>

namespace v92::lorvex::ppp {
namespace {

constexpr uint16_t kLcp = 0xC021, kIpcp = 0x8021;
constexpr uint8_t kFlag = 0x7E, kEscape = 0x7D;
constexpr uint32_t kMagic = 0x56393250; // "V92P"
enum Code : uint8_t {
    ConfReq = 1,
    ConfAck,
    ConfNak,
    ConfRej,
    TermReq,
    TermAck,
    CodeRej,
    ProtRej,
    EchoReq,
    EchoRep,
};

uint16_t fcs16(const std::string &bytes)
{
    // Bitwise FCS-16: it starts from all ones and shifts right, applying the reflected polynomial
    // 0x8408 whenever a one bit falls out.
    uint16_t fcs = 0xFFFF;
    for (char c : bytes) {
        fcs ^= static_cast<uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit)
            fcs = (fcs & 1) ? static_cast<uint16_t>((fcs >> 1) ^ 0x8408) : static_cast<uint16_t>(fcs >> 1);
    }
    return fcs;
}

// Big-endian, as PPP fields are sent; be16(0xC021) gives the bytes C0 21.
std::string be16(uint16_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)}; }
std::string be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
unsigned at(const std::string &s, size_t i) { return static_cast<uint8_t>(s[i]); }

std::string option(uint8_t type, const std::string &value)
{
    // The length byte counts the type and length bytes too, so option(5, be32(kMagic)) is 6 bytes:
    // 05 06 and four value bytes.
    return std::string(1, static_cast<char>(type)) + static_cast<char>(value.size() + 2) + value;
}

// A packet's options, each whole (type, length, value); none when they do not add up.
std::optional<std::vector<std::string>> options(const std::string &data)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < data.size();) {
        // A length below 2 could never advance i, and one running past the end cannot be cut out,
        // so either makes the whole list unreadable.
        if (i + 2 > data.size() || at(data, i + 1) < 2 || i + at(data, i + 1) > data.size())
            return std::nullopt;
        out.push_back(data.substr(i, at(data, i + 1)));
        i += at(data, i + 1);
    }
    return out;
}

std::string hex(const std::string &s)
{
    std::string out;
    char two[3];
    // Only the first 64 bytes are shown (128 hex digits), with "..." marking a cut, so one frame
    // cannot swamp the story.
    for (char c : s.substr(0, 64)) {
        std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(c));
        out += two;
    }
    return out + (s.size() > 64 ? "..." : "");
}

bool writeAll(int fd, const std::string &bytes)
{
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A zero-byte write and EAGAIN or EINTR all wait for room; each wait may take up to 10 s
        // before giving up.
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        pollfd p{fd, POLLOUT, 0};
        if (poll(&p, 1, 10000) <= 0)
            return false;
    }
    return true;
}

} // namespace

void Speaker::note(const std::string &what)
{
    // Once the story reaches 64 KiB, further notes are dropped.
    if (story_.size() < 64 * 1024)
        story_ += what + "\n";
}

void Speaker::sendPacket(uint16_t protocol, uint8_t code, uint8_t id, const std::string &data)
{
    // The length field covers code, id and length (4 bytes) plus the data. Address 0xFF and
    // control 0x03 are always sent; neither side's compression of them is asked for.
    std::string body = "\xFF\x03" + be16(protocol) + static_cast<char>(code) + static_cast<char>(id) +
        be16(static_cast<uint16_t>(data.size() + 4)) + data;
    const uint16_t fcs = static_cast<uint16_t>(~fcs16(body));
    body += static_cast<char>(fcs & 0xFF);
    body += static_cast<char>(fcs >> 8);
    // The peer's receiving map is all control characters until it says otherwise.
    std::string wire(1, static_cast<char>(kFlag));
    for (char c : body) {
        const auto b = static_cast<uint8_t>(c);
        // For example, 0x03 goes out as 7D 23 and 0x7E as 7D 5E.
        if (b == kFlag || b == kEscape || b < 0x20) {
            wire += static_cast<char>(kEscape);
            wire += static_cast<char>(b ^ 0x20);
        } else {
            wire += c;
        }
    }
    wire += static_cast<char>(kFlag);
    // The story shows the protocol and packet only, without address, control and FCS.
    note("sent " + hex(body.substr(2, body.size() - 4)));
    if (!writeAll(fd_, wire))
        note("the line did not take it");
}

bool Speaker::run(int limitMs, const std::function<bool()> &done)
{
    // One deadline covers the whole call. The result is the condition's value at the end, so a
    // timeout while it already holds still counts as success.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
        pollfd p{fd_, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) <= 0)
            return done();
        char buffer[4096];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // End of file or a hard error ends this call. The frame under way is kept in current_,
        // which persists between calls.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            note("the line ended");
            return done();
        }
        for (ssize_t i = 0; i < n; ++i) {
            const auto b = static_cast<uint8_t>(buffer[i]);
            if (b == kFlag) {
                // What came before the first flag is what the modem said before the call's data.
                if (synced_ && !current_.empty())
                    frame(current_);
                synced_ = true;
                current_.clear();
                escaped_ = false;
            } else if (b == kEscape) {
                escaped_ = true;
            } else if (synced_) {
                current_ += static_cast<char>(escaped_ ? b ^ 0x20 : b);
                escaped_ = false;
            }
        }
    }
    return true;
}

void Speaker::frame(const std::string &bytes)
{
    // The FCS over the whole frame with its own FCS comes out as this constant when all is
    // well (RFC 1662).
    if (bytes.size() < 6 || fcs16(bytes) != 0xF0B8) {
        ++bad_;
        note("BAD frame " + hex(bytes));
        return;
    }
    ++good_;
    // Strips the FCS. Address and control may be missing, and a protocol whose first byte is odd
    // is one byte long (0x21 rather than 00 21). A size of at least 6 leaves two bytes to read
    // here.
    std::string rest = bytes.substr(0, bytes.size() - 2);
    if (at(rest, 0) == 0xFF && at(rest, 1) == 0x03)
        rest.erase(0, 2);
    uint16_t protocol = static_cast<uint16_t>(at(rest, 0));
    if (protocol & 1) {
        rest.erase(0, 1);
    } else {
        protocol = static_cast<uint16_t>(protocol << 8 | at(rest, 1));
        rest.erase(0, 2);
    }
    note("got " + hex(be16(protocol) + rest));
    packet(protocol, rest);
}

void Speaker::packet(uint16_t protocol, const std::string &body)
{
    if (protocol != kLcp && protocol != kIpcp) {
        // Compression, IPv6 and the like: not spoken here.
        sendPacket(kLcp, ProtRej, nextId_++, be16(protocol) + body);
        return;
    }
    if (body.size() < 4 || ((at(body, 2) << 8) | at(body, 3)) > body.size()) {
        ++bad_;
        note("a packet shorter than its length");
        return;
    }
    // Bytes past the stated length are padding and are dropped.
    const std::string data = body.substr(4, ((at(body, 2) << 8) | at(body, 3)) - 4);
    if (protocol == kLcp)
        lcp(static_cast<uint8_t>(body[0]), static_cast<uint8_t>(body[1]), data);
    else
        ipcp(static_cast<uint8_t>(body[0]), static_cast<uint8_t>(body[1]), data);
}

void Speaker::lcp(uint8_t code, uint8_t id, const std::string &data)
{
    switch (code) {
    case ConfReq: {
        // Its MRU, async map and magic number are fine; compressed headers are not spoken
        // here, nor anything else.
        const auto opts = options(data);
        std::string rejected;
        // Options that cannot be parsed count as none, so such a request gets no reject and is
        // acked as sent.
        for (const std::string &o : opts.value_or(std::vector<std::string>{}))
            if (at(o, 0) != 1 && at(o, 0) != 2 && at(o, 0) != 5)
                rejected += o;
        if (!rejected.empty())
            return sendPacket(kLcp, ConfRej, id, rejected);
        sendPacket(kLcp, ConfAck, id, data);
        // This only records our ack of the peer's request. The link is open once lcpAcked_ is also
        // set, by the peer acking ours.
        lcpPeerAcked_ = true;
        return;
    }
    case ConfAck:
        lcpAcked_ = true;
        return;
    case ConfNak:
    case ConfRej:
        // Our async map of 0 refused: the magic number alone.
        sendPacket(kLcp, ConfReq, nextId_++, option(5, be32(kMagic)));
        return;
    case TermReq:
        sendPacket(kLcp, TermAck, id, {});
        terminated_ = true;
        return;
    case TermAck:
        terminated_ = true;
        return;
    case EchoReq:
        // The reply carries our own magic number in place of the peer's, followed by the rest of
        // its data unchanged.
        sendPacket(kLcp, EchoRep, id, be32(kMagic) + data.substr(std::min<size_t>(4, data.size())));
        return;
    case EchoRep:
        // Replies are kept, never removed, so one that comes after its wait timed out can still be
        // found by a later wait (the held-call echo relies on this).
        echoReplies_.emplace_back(id, data.substr(std::min<size_t>(4, data.size())));
        return;
    default:
        return;
    }
}

void Speaker::ipcp(uint8_t code, uint8_t id, const std::string &data)
{
    switch (code) {
    case ConfReq: {
        const auto opts = options(data);
        std::string rejected, address;
        for (const std::string &o : opts.value_or(std::vector<std::string>{}))
            (at(o, 0) == 3 && o.size() == 6 ? address : rejected) += o;
        if (!rejected.empty())
            return sendPacket(kIpcp, ConfRej, id, rejected);
        // A missing or all-zero address is given an address of our choosing with a Nak, and the
        // peer is expected to ask again.
        if (address.empty() || address.substr(2) == std::string(4, '\0'))
            return sendPacket(kIpcp, ConfNak, id, option(3, be32(0x0A000202))); // 10.0.2.2
        sendPacket(kIpcp, ConfAck, id, data);
        ipcpPeerAcked_ = true;
        return;
    }
    case ConfAck:
        ipcpAcked_ = true;
        return;
    case ConfNak:
        // The address the peer gives us.
        for (const std::string &o : options(data).value_or(std::vector<std::string>{}))
            if (at(o, 0) == 3 && o.size() == 6)
                address_ = static_cast<uint32_t>(at(o, 2) << 24 | at(o, 3) << 16 | at(o, 4) << 8 | at(o, 5));
        // Whatever address the Nak offered is adopted and requested again; without one, the old
        // address is sent again.
        sendPacket(kIpcp, ConfReq, nextId_++, option(3, be32(address_)));
        return;
    case TermReq:
        sendPacket(kIpcp, TermAck, id, {});
        // A reply only: terminated_ is set by LCP alone.
        return;
    default:
        return;
    }
}

bool Speaker::open(int limitMs)
{
    // Asks for an async map of 0, so the peer need not escape control characters towards us, plus
    // our magic number.
    sendPacket(kLcp, ConfReq, nextId_++, option(2, be32(0)) + option(5, be32(kMagic)));
    // Each phase gets the full limit of its own, so open can take up to twice limitMs.
    if (!run(limitMs, [&] { return lcpAcked_ && lcpPeerAcked_; })) {
        note("LCP did not open");
        return false;
    }
    sendPacket(kIpcp, ConfReq, nextId_++, option(3, be32(address_)));
    if (!run(limitMs, [&] { return ipcpAcked_ && ipcpPeerAcked_; })) {
        note("IPCP did not open");
        return false;
    }
    return true;
}

uint8_t Speaker::sendEcho(const std::string &data)
{
    // Ids come from one shared counter and wrap after 256, so a very old reply could match a new
    // id.
    const uint8_t id = nextId_++;
    sendPacket(kLcp, EchoReq, id, be32(kMagic) + data);
    return id;
}

std::optional<std::string> Speaker::awaitEchoReply(uint8_t id, int limitMs)
{
    auto found = [&]() -> const std::string * {
        for (const auto &[replyId, data] : echoReplies_)
            if (replyId == id)
                return &data;
        return nullptr;
    };
    if (!run(limitMs, [&] { return found() != nullptr; })) {
        note("no echo reply " + std::to_string(id));
        return std::nullopt;
    }
    return *found();
}

bool Speaker::terminate(int limitMs)
{
    sendPacket(kLcp, TermReq, nextId_++, {});
    // A Terminate-Request from the peer ends the wait too, since it also sets terminated_.
    return run(limitMs, [&] { return terminated_; });
}

} // namespace v92::lorvex::ppp
