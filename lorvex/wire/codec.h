// Framing and checking of protocol messages; no I/O here, so the parser can be fuzzed and
// tested on bytes alone.
#pragma once

#include "protocol.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace v92::lorvex::proto {

struct Frame {
    Msg type{};
    uint32_t length = 0;
    const uint8_t *payload = nullptr; // points into the buffer given to decodeFrame

    // Copies the payload into a message struct; the sizes were checked by decodeFrame,
    // and a shorter variable-size payload leaves the rest zeroed.
    template <class T> T as() const
    {
        T out{};
        std::memcpy(&out, payload, length < sizeof(T) ? length : sizeof(T));
        return out;
    }
};

enum class DecodeStatus { NeedMore, Ok, Bad };

struct Decoded {
    DecodeStatus status = DecodeStatus::NeedMore;
    size_t consumed = 0; // bytes of the frame when Ok
    Frame frame;
    const char *error = nullptr; // why, when Bad
};

// Looks at the start of `data` for one whole frame and checks it: known type, the exact
// size for that type, texts terminated inside their fields. NeedMore when the frame is not
// complete yet (and not already known to be bad).
Decoded decodeFrame(const uint8_t *data, size_t size);

// Appends one frame to `out`.
void appendFrame(std::vector<uint8_t> &out, Msg type, const void *payload, uint32_t length);

template <class T> void appendFrame(std::vector<uint8_t> &out, Msg type, const T &msg)
{
    appendFrame(out, type, &msg, sizeof(T));
}

// Copies a text into a fixed field, cut to fit, always zero-terminated, rest zeroed.
template <size_t N> void setText(char (&field)[N], std::string_view text)
{
    const size_t n = text.size() < N - 1 ? text.size() : N - 1;
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// A text field known to be terminated (decodeFrame checked it).
template <size_t N> std::string getText(const char (&field)[N]) { return std::string(field, strnlen(field, N)); }

void appendError(std::vector<uint8_t> &out, ErrorCode code, std::string_view text);

} // namespace v92::lorvex::proto

namespace v92::lorvex::proto {
// Checks the first frame of a connection: our version and a known channel. Returns the
// reason for refusing it, or nullptr.
const char *checkHello(const Hello &hello);
} // namespace v92::lorvex::proto
