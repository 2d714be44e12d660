// A command line's words, as lorvexctl's scenario files and the emulator's scripts write them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

// Splits a line into words; "double quotes" keep blanks, \" and \\ inside them escape.
std::optional<std::vector<std::string>> splitWords(const std::string &line, std::string &error);

} // namespace v92::lorvex
