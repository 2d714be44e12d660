// lorvexctl remote-data: the far end of the simulated call on standard input and output.
#pragma once

#include <string>
#include <vector>

namespace v92::lorvex {

// Runs until the service closes the far end, standard output is gone, or a signal; the
// exit status (0 done, 1 refused or no service, 2 usage).
int remoteData(const std::string &socketPath, const std::vector<std::string> &args);

// Its lines of lorvexctl --help.
std::string remoteDataUsage();

} // namespace v92::lorvex
