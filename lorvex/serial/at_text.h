// Text from the modem made safe to show: the modem is outside input, and its lines end up
// in the log (often a terminal) and in the caller identification the programs display. A
// modem must not be able to put a terminal escape sequence, a bidirectional override or
// half a character there, nor flood a log line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace v92::lorvex {

// `bytes` with control characters (C0, DEL, C1), bidirectional controls, invalid UTF-8 and
// the backslash written as \xHH (\\ for the backslash), so that what is shown says exactly
// what came. At most `most` bytes of output, cut between whole characters.
std::string escapedText(std::string_view bytes, size_t most);

// escapedText for a log line: when not all of it fits (or `total`, the length of the whole
// line when `bytes` holds only its start, is larger), the cut is said with the length:
// "xxxx... (1048576 bytes)".
std::string loggable(std::string_view bytes, size_t most = 160, size_t total = 0);

// A value in a modem's line without the blanks around it ("+MRR: 28800 " gives "28800").
std::string trimmed(const std::string &s);

} // namespace v92::lorvex
