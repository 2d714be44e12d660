// The command line of the desktop programs, which take no arguments of their own: --help says what
// the program is, --version which one it is, and anything else is refused.
#pragma once

namespace v92 {

// -1 when the program should run; otherwise the exit status, once the answer is written.
int HandleCommandLine(int argc, char **argv, const char *program, const char *description);

} // namespace v92
