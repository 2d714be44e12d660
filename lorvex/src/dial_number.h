// The number a modem dials, checked before it goes into an ATD command.
#pragma once

#include <string>

namespace v92::lorvex {

// Digits and the dial modifiers a user needs (* # + , W P T ! @ and A-D); blanks, dashes,
// dots and brackets are allowed and left out of `dialString`. An error text, or empty.
std::string checkDialNumber(const std::string &number, std::string &dialString);

} // namespace v92::lorvex
