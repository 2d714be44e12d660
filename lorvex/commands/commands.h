// lorvexctl's commands, in one table shared by the command line and by scenario files:
// each command's words, its arguments, its help, and the check of its arguments, all done
// before anything is sent to the service.
#pragma once

#include "protocol.h"

#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct Command {
    enum class Kind { Line, Status, Play, Help };
    Kind kind = Kind::Line;
    proto::Line line{}; // Kind::Line
    std::string file;   // Kind::Play
    std::string text;   // the command as written, for messages
};

struct ParsedCommand {
    std::optional<Command> command;
    std::string error; // when there is no command
};

ParsedCommand parseCommand(const std::vector<std::string> &words);

// The usage text: every command of the table with its arguments and what it does.
std::string commandUsage();

// Figure names of `set`, and their monitor codes.
std::optional<uint32_t> figureCode(const std::string &name);

} // namespace v92::lorvex
