/*
 * Turns a number typed by a user into a modem dial string and back into a number a person reads:
 * checkDialNumber drops separators, upper-cases and limits the result, while dialledNumber removes
 * tone and pulse modifiers and blanks.
 */
#include "dial_number.h"

#include <cctype>
#include <cstring>

namespace v92::lorvex {

std::string checkDialNumber(const std::string &number, std::string &dialString)
{
    dialString.clear();
    for (char c : number) {
        const auto u = static_cast<unsigned char>(c);
        // Separators are skipped before the 40-character limit is checked, so "(555) 010-0100"
        // counts as 10 characters, not 14.
        if (c == ' ' || c == '-' || c == '(' || c == ')' || c == '.')
            continue;
        if (std::isdigit(u) || std::strchr("*#+,WwPpTt!@ABCDabcd", c))
            dialString += static_cast<char>(std::toupper(u));
        else
            return std::string("a number to dial holds digits and * # + , W P T ! @ A-D only (not '") + c + "')";
    }
    if (dialString.empty())
        return "no number to dial";
    if (dialString.size() > 40)
        return "the number to dial is longer than 40 characters";
    return {};
}

std::string dialledNumber(const std::string &dialString)
{
    std::string number;
    for (char c : dialString)
        if (!std::strchr("TtPp ", c))
            number += c;
    return number;
}

} // namespace v92::lorvex
