// The frame parser against well-formed and malformed input.
#include "codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace v92::lorvex::proto {
namespace {

// The header's length is `claimed` rather than the real payload length, so tests can build frames
// whose header does not match their payload.
std::vector<uint8_t> frame(uint32_t type, const void *payload, uint32_t length, uint32_t claimed)
{
    std::vector<uint8_t> out(sizeof(Header) + length);
    const Header h{type, claimed};
    std::memcpy(out.data(), &h, sizeof h);
    if (length)
        std::memcpy(out.data() + sizeof h, payload, length);
    return out;
}

template <class T> std::vector<uint8_t> frame(Msg type, const T &msg)
{
    return frame(static_cast<uint32_t>(type), &msg, sizeof msg, sizeof msg);
}

TEST(Codec, WellFormedFramesDecodeWhole)
{
    Line line{};
    line.command = static_cast<uint32_t>(LineCmd::CallWaiting);
    setText(line.text, "Ann");
    std::vector<uint8_t> bytes;
    appendFrame(bytes, Msg::Line, line);
    appendFrame(bytes, Msg::Status, nullptr, 0);
    // Two frames sit back to back; consumed tells where the second starts.
    Decoded d = decodeFrame(bytes.data(), bytes.size());
    ASSERT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_EQ(d.frame.type, Msg::Line);
    EXPECT_EQ(getText(d.frame.as<Line>().text), "Ann");
    d = decodeFrame(bytes.data() + d.consumed, bytes.size() - d.consumed);
    ASSERT_EQ(d.status, DecodeStatus::Ok);
    EXPECT_EQ(d.frame.type, Msg::Status);
    // A Status frame with no payload takes the header alone.
    EXPECT_EQ(d.consumed, sizeof(Header));
}

TEST(Codec, MonitorReplyCarriesItsValueLength)
{
    MonitorReply r{};
    r.result = 1;
    r.kind = static_cast<uint32_t>(ValueKind::Samples);
    r.length = 8;
    std::vector<uint8_t> bytes;
    // The frame carries the fixed part plus 8 value bytes, which matches length 8.
    appendFrame(bytes, Msg::MonitorReply, &r, kMonitorReplyFixed + 8);
    EXPECT_EQ(decodeFrame(bytes.data(), bytes.size()).status, DecodeStatus::Ok);
    r.length = 12; // says more than the frame holds
    bytes.clear();
    appendFrame(bytes, Msg::MonitorReply, &r, kMonitorReplyFixed + 8);
    EXPECT_EQ(decodeFrame(bytes.data(), bytes.size()).status, DecodeStatus::Bad);
}

TEST(Codec, IncompleteFramesAskForMore)
{
    Open o{};
    const auto bytes = frame(Msg::Open, o);
    // Cuts at nothing, inside the header, at the header alone and one byte short of the payload
    // must all wait for more bytes, not fail.
    for (size_t cut : {size_t{0}, size_t{3}, sizeof(Header), bytes.size() - 1})
        EXPECT_EQ(decodeFrame(bytes.data(), cut).status, DecodeStatus::NeedMore) << "cut at " << cut;
}

struct Malformed {
    const char *name;
    std::vector<uint8_t> bytes;
    const char *why;
};

std::vector<Malformed> malformed()
{
    Open open{};
    std::memset(open.accessCode, 'A', sizeof open.accessCode); // no terminator
    Line line{};
    std::memset(line.text, 'x', sizeof line.text);
    Error error{};
    std::memset(error.text, 'e', sizeof error.text);
    const uint8_t big[16] = {};
    Result r{};
    // Oversized and HugeLength carry no payload at all, yet they must be Bad rather than NeedMore:
    // the claimed length is checked before any payload is awaited.
    return {
        {"UnknownType", frame(77, big, 4, 4), "unknown message type"},
        {"ZeroType", frame(0, big, 0, 0), "unknown message type"},
        {"Oversized", frame(static_cast<uint32_t>(Msg::Line), big, 0, kMaxPayload + 1), "frame too large"},
        {"HugeLength", frame(static_cast<uint32_t>(Msg::Result), big, 0, 0xFFFFFFFFu), "frame too large"},
        {"TooShortForType", frame(static_cast<uint32_t>(Msg::Open), big, 16, 16), "wrong size for its message type"},
        {"TooLongForType", frame(static_cast<uint32_t>(Msg::Result), big, 8, 8), "wrong size for its message type"},
        {"PayloadOnEmptyMessage", frame(static_cast<uint32_t>(Msg::Enum), &r, 4, 4), "wrong size for its message type"},
        {"UnterminatedAccessCode", frame(Msg::Open, open), "text not terminated"},
        {"UnterminatedCaller", frame(Msg::Line, line), "text not terminated"},
        {"UnterminatedError", frame(Msg::Error, error), "text not terminated"},
    };
}

class MalformedFrame : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedFrame, IsRejectedWithItsReason)
{
    const Malformed &m = GetParam();
    const Decoded d = decodeFrame(m.bytes.data(), m.bytes.size());
    EXPECT_EQ(d.status, DecodeStatus::Bad);
    ASSERT_NE(d.error, nullptr);
    EXPECT_STREQ(d.error, m.why);
}

// Each case's name becomes its test name, so the names must stay unique identifiers.
INSTANTIATE_TEST_SUITE_P(Codec, MalformedFrame, ::testing::ValuesIn(malformed()),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Codec, HelloIsCheckedForVersionAndChannel)
{
    EXPECT_EQ(checkHello({kVersion, static_cast<uint32_t>(Channel::Requests), 0}), nullptr);
    EXPECT_EQ(checkHello({kVersion, static_cast<uint32_t>(Channel::Line), 0}), nullptr);
    // The version must equal kVersion exactly: both one above it and zero are rejected.
    EXPECT_STREQ(checkHello({kVersion + 1, static_cast<uint32_t>(Channel::Requests), 0}), "protocol version mismatch");
    EXPECT_STREQ(checkHello({0, static_cast<uint32_t>(Channel::Requests), 0}), "protocol version mismatch");
    // Channel 0 and channel 6 are rejected, while the four named channels are accepted.
    EXPECT_STREQ(checkHello({kVersion, 0, 0}), "unknown channel");
    EXPECT_EQ(checkHello({kVersion, static_cast<uint32_t>(Channel::FarEnd), 0}), nullptr);
    EXPECT_EQ(checkHello({kVersion, static_cast<uint32_t>(Channel::Queries), 0}), nullptr);
    EXPECT_STREQ(checkHello({kVersion, 6, 0}), "unknown channel");
}

TEST(Codec, SetTextCutsAndTerminates)
{
    char field[8];
    // An 8-byte field holds 7 characters plus the terminator, so "0123456789" is cut to "0123456".
    setText(field, "0123456789");
    EXPECT_STREQ(field, "0123456");
    setText(field, "ab");
    EXPECT_EQ(getText(field), "ab");
    EXPECT_EQ(field[7], 0);
}

} // namespace
} // namespace v92::lorvex::proto
