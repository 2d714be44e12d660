// What the service knows about the interface's codes beyond their values: the hold times a
// V.92 remote may grant and the names of the states, for logs and lorvexctl.
#pragma once

#include "lorvex_codes.h"

namespace v92::lorvex::code {

// The hold times a V.92 remote modem may grant, in seconds; kHoldUnlimited is one of them.
bool isV92HoldTime(int32_t seconds);

const char *holdStateName(int32_t state);
const char *connStateName(int32_t state);

} // namespace v92::lorvex::code

namespace v92::lorvex {

// A line command's words as lorvexctl takes them ("remote grant"), for logs.
const char *lineCommandName(uint32_t command);

} // namespace v92::lorvex
