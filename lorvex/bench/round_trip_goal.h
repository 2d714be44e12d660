// The service's round trip beside a bare UNIX-socket echo, as the goal compares them: one and ten
// client processes, in interleaved rounds, the median of each round's ratio.
#pragma once

#include <string>

namespace v92::lorvex::bench {

// The client process: `lorvex_bench --round-trip-client service|echo SOCKET COUNT`. Connects, says
// "ready" on stdout, waits for a byte on stdin, makes COUNT round trips and writes their median in
// nanoseconds on stdout.
int roundTripClient(const std::string &kind, const std::string &socket, int count);

// Runs the rounds against `service` (a socket a lorvexd-like service listens on) and an echo of
// its own, and prints the table.
void reportRoundTripGoal(const std::string &service, int rounds);

} // namespace v92::lorvex::bench
