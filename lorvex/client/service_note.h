// The one line a program that finds no modem service writes on stderr: where the service was looked
// for and what to start. The programs' own message boxes say only that there is no modem.
#pragma once

#include <string>

namespace v92::lorvex::client {

// The line for a program named `program` (socket path and reason as socketPath gives them).
std::string noServiceNote(
    const std::string &program, const std::string &socketPath, const std::string &pathError, bool socketExists);

// Writes the line once per process, the first time a call finds no service.
void sayNoService();

} // namespace v92::lorvex::client
