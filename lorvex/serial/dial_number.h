// The number a modem dials, checked before it goes into an ATD command.
#pragma once

#include <string>

namespace v92::lorvex {

// Digits and the dial modifiers a user needs (* # + , W P T ! @ and A-D); blanks, dashes,
// dots and brackets are allowed and left out of `dialString`. An error text, or empty.
std::string checkDialNumber(const std::string &number, std::string &dialString);

// The number in what follows a modem's D command, as a person reads it: without the tone and
// pulse modifiers (T, P), which choose how the number is dialled and are not part of it
// ("T5550100" is 5550100), and without blanks.
std::string dialledNumber(const std::string &dialString);

} // namespace v92::lorvex
