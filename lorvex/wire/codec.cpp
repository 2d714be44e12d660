/*
 * Turns bytes read from a socket into checked frames, and builds frames to send. decodeFrame reads
 * the Header and asks layoutOf for the type's size range and any text field. It rejects a frame as
 * soon as the header alone shows it bad, and only then waits for the whole payload. appendFrame
 * writes a header and a payload in host byte order, and appendError builds an Error frame through
 * it. checkHello judges the Hello that a connection starts with.
 */
#include "codec.h"

namespace v92::lorvex::proto {
namespace {

struct TextField {
    size_t offset;
    size_t size;
};

// minSize equals maxSize for every type except MonitorReply, whose value part varies in length.
struct Layout {
    uint32_t minSize;
    uint32_t maxSize;
    TextField text; // size 0: none
};

bool layoutOf(uint32_t type, Layout &out)
{
    // A fixed-size type with no text gets {size, size, {0, 0}}; types with no payload use size 0,
    // so any payload bytes make them Bad.
    auto fixed = [&](uint32_t size, TextField text = {0, 0}) {
        out = {size, size, text};
        return true;
    };
    switch (static_cast<Msg>(type)) {
    case Msg::Hello:
        return fixed(sizeof(Hello));
    case Msg::HelloReply:
        return fixed(sizeof(HelloReply));
    case Msg::Error:
        return fixed(sizeof(Error), {offsetof(Error, text), sizeof(Error::text)});
    case Msg::Enum:
        return fixed(0);
    case Msg::EnumReply:
        return fixed(sizeof(EnumReply));
    case Msg::Open:
        return fixed(sizeof(Open), {offsetof(Open, accessCode), sizeof(Open::accessCode)});
    case Msg::OpenReply:
        return fixed(sizeof(OpenReply));
    case Msg::Close:
        return fixed(sizeof(Close));
    case Msg::SetTrap:
        return fixed(sizeof(SetTrap));
    case Msg::Monitor:
        return fixed(sizeof(Monitor));
    case Msg::MonitorReply:
        // MonitorReply accepts anything from its fixed part (three 4-byte fields, 12 bytes) up to
        // the whole struct, 12 + 800 = 812 bytes.
        out = {kMonitorReplyFixed, sizeof(MonitorReply), {0, 0}};
        return true;
    case Msg::Control:
        return fixed(sizeof(Control));
    case Msg::Result:
        return fixed(sizeof(Result));
    case Msg::TrapReply:
        return fixed(sizeof(TrapReply));
    case Msg::Event:
        return fixed(sizeof(Event));
    case Msg::Line:
        return fixed(sizeof(Line), {offsetof(Line, text), sizeof(Line::text)});
    case Msg::LineReply:
        return fixed(sizeof(LineReply), {offsetof(LineReply, text), sizeof(LineReply::text)});
    case Msg::Status:
        return fixed(0);
    case Msg::StatusReply:
        return fixed(sizeof(StatusReply), {offsetof(StatusReply, caller), sizeof(StatusReply::caller)});
    }
    // A type value that matches no Msg falls out of the switch, and decodeFrame reports it as Bad.
    return false;
}

} // namespace

Decoded decodeFrame(const uint8_t *data, size_t size)
{
    Decoded d;
    // Fewer bytes than a Header gives NeedMore with nothing consumed.
    if (size < sizeof(Header))
        return d;
    Header h;
    std::memcpy(&h, data, sizeof h);
    Layout layout;
    if (!layoutOf(h.type, layout)) {
        d.status = DecodeStatus::Bad;
        d.error = "unknown message type";
        return d;
    }
    // The header alone settles this check and the next one, so a bad length is reported without
    // waiting for payload bytes that may never come.
    if (h.length > kMaxPayload) {
        d.status = DecodeStatus::Bad;
        d.error = "frame too large";
        return d;
    }
    if (h.length < layout.minSize || h.length > layout.maxSize) {
        d.status = DecodeStatus::Bad;
        d.error = "wrong size for its message type";
        return d;
    }
    // The header is good but the payload has not all arrived yet: NeedMore.
    if (size < sizeof(Header) + h.length)
        return d;
    const uint8_t *payload = data + sizeof(Header);
    // memchr over the field's whole size requires a zero byte somewhere inside it, which getText's
    // strnlen then relies on.
    if (layout.text.size && !std::memchr(payload + layout.text.offset, 0, layout.text.size)) {
        d.status = DecodeStatus::Bad;
        d.error = "text not terminated";
        return d;
    }
    if (static_cast<Msg>(h.type) == Msg::MonitorReply) {
        uint32_t length;
        std::memcpy(&length, payload + offsetof(MonitorReply, length), sizeof length);
        // For example, h.length 16 requires a value length of 4 (16 - 12); any other value
        // disagrees with the bytes the frame actually carries.
        if (length != h.length - kMonitorReplyFixed) {
            d.status = DecodeStatus::Bad;
            d.error = "value length does not match the frame";
            return d;
        }
    }
    d.status = DecodeStatus::Ok;
    d.consumed = sizeof(Header) + h.length;
    // The payload points into the caller's buffer and stays usable only while that buffer is
    // unchanged.
    d.frame = Frame{static_cast<Msg>(h.type), h.length, payload};
    return d;
}

void appendFrame(std::vector<uint8_t> &out, Msg type, const void *payload, uint32_t length)
{
    const Header h{static_cast<uint32_t>(type), length};
    const auto *hp = reinterpret_cast<const uint8_t *>(&h);
    out.insert(out.end(), hp, hp + sizeof h);
    const auto *p = static_cast<const uint8_t *>(payload);
    // A zero length appends the header alone.
    if (length)
        out.insert(out.end(), p, p + length);
}

void appendError(std::vector<uint8_t> &out, ErrorCode code, std::string_view text)
{
    Error e{};
    e.code = static_cast<int32_t>(code);
    setText(e.text, text);
    appendFrame(out, Msg::Error, e);
}

} // namespace v92::lorvex::proto

namespace v92::lorvex::proto {
const char *checkHello(const Hello &hello)
{
    if (hello.version != kVersion)
        return "protocol version mismatch";
    // Channel values run from 1 to 5, so this range accepts exactly Requests through Queries.
    if (hello.channel < static_cast<uint32_t>(Channel::Requests) ||
        hello.channel > static_cast<uint32_t>(Channel::Queries))
        return "unknown channel";
    return nullptr;
}
} // namespace v92::lorvex::proto
