#pragma once

#include "protocol.h"

#include <string>

namespace v92::lorvex {
// The modem's state as lorvexctl status prints it, several lines.
std::string formatStatus(const proto::StatusReply &s);
} // namespace v92::lorvex
