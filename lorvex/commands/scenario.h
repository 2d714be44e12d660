// Scenario files: a timeline of line events, one step a line:
//     at SECONDS COMMAND ARGS...
// with the commands of lorvexctl (status, and every command that acts on the line).
// Blank lines and lines starting with # are ignored; times must not go backwards.
#pragma once

#include "commands.h"

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct ScenarioStep {
    double at = 0; // seconds from the start
    int lineNo = 0;
    Command command;
};

struct Scenario {
    std::vector<ScenarioStep> steps;
};

// Reads a whole scenario; on the first bad line gives nothing and "NAME:LINE: why".
std::optional<Scenario> parseScenario(std::istream &in, const std::string &name, std::string &error);
std::optional<Scenario> loadScenario(const std::string &path, std::string &error);

} // namespace v92::lorvex
