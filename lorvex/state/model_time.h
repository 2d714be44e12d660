// The service's time: milliseconds on its clock (the modem's model time, which a time scale
// may make run faster than real time, or real milliseconds where a part says so).
#pragma once

#include <cstdint>

namespace v92::lorvex {

using Millis = int64_t;

} // namespace v92::lorvex
