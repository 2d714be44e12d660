#include "at_text.h"

#include <cstdint>
#include <cstdio>

namespace v92::lorvex {
namespace {

// The length of the valid UTF-8 sequence starting at `i` (overlong forms, surrogates and
// code points past U+10FFFF are invalid), or 0; `cp` gets its code point.
size_t utf8Length(std::string_view s, size_t i, uint32_t &cp)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b = byte(i);
    size_t n = 0;
    uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
        cp = b & 0x1Fu;
        min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
        cp = b & 0x0Fu;
        min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
        cp = b & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (byte(i + k) & 0x3Fu);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return n;
}

// Characters that change how a terminal or a text view shows what follows them.
bool hiddenControl(uint32_t cp)
{
    return (cp >= 0x80 && cp <= 0x9F) || cp == 0x061C || (cp >= 0x200E && cp <= 0x200F) ||
        (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

std::string hexByte(uint8_t b)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", b);
    return text;
}

// Appends the escaped form of `bytes`, up to `most` bytes of output; false when cut.
bool escapeInto(std::string_view bytes, size_t most, std::string &out)
{
    size_t i = 0;
    while (i < bytes.size()) {
        const auto b = static_cast<uint8_t>(bytes[i]);
        std::string unit;
        size_t used = 1;
        uint32_t cp = 0;
        if (b == '\\') {
            unit = "\\\\";
        } else if (b >= 0x20 && b < 0x7F) {
            unit.assign(1, static_cast<char>(b));
        } else if (b >= 0x80 && (used = utf8Length(bytes, i, cp)) != 0) {
            if (hiddenControl(cp))
                for (size_t k = 0; k < used; ++k)
                    unit += hexByte(static_cast<uint8_t>(bytes[i + k]));
            else
                unit.assign(bytes.substr(i, used));
        } else {
            used = 1;
            unit = hexByte(b);
        }
        if (out.size() + unit.size() > most)
            return false;
        out += unit;
        i += used;
    }
    return true;
}

} // namespace

std::string escapedText(std::string_view bytes, size_t most)
{
    std::string out;
    escapeInto(bytes, most, out);
    return out;
}

std::string loggable(std::string_view bytes, size_t most, size_t total)
{
    std::string out;
    const bool whole = escapeInto(bytes, most, out);
    if (whole && total <= bytes.size())
        return out;
    return out + "... (" + std::to_string(total > bytes.size() ? total : bytes.size()) + " bytes)";
}

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

} // namespace v92::lorvex
