// Caller identification as modems report it, read into one text ("Ann Smith 555-0100").
//
// Formatted (+VCID=1, #CID=1): lines "TAG = value", the blanks around '=' optional:
//   DATE, TIME       the call's date and time (not shown)
//   NMBR             the caller's number, or P (private: withheld) or O (out of area,
//                    unavailable)
//   DDN_NMBR         the dialable directory number, shown when no NMBR came
//   NAME             the caller's name, or P or O
//   MESG             a data item the modem has no tag for, in hex: <type><length><data>
//                    (with or without a checksum); the number, name and their reasons are
//                    read from it
// Unformatted (+VCID=2, #CID=2): the whole message in hex, the single-data-message form
// (type 04: date and time, then the number or O/P) or the multiple-data-message form
// (type 80: items 01 date and time, 02 number, 03 dialable directory number, 04 reason for
// no number, 07 name, 08 reason for no name), ending in a checksum that makes all bytes sum
// to zero; a modem may wrap it over several lines, or give it as "MESG = <hex>". A message
// whose checksum is wrong is ignored, as a modem ignores one in formatted mode.
#pragma once

#include <string>

namespace v92::lorvex {

// Whether a line is caller identification in one of the forms above (for reading a modem's
// lines where they could also be data).
bool looksLikeCallerId(const std::string &line);

class CallerIdReader {
public:
    void reset() { *this = CallerIdReader(); }
    // A line from the modem; true when it was (part of) the caller identification.
    bool line(const std::string &text);
    // The number (or why there is none) and the name (or why none) are in: nothing more is
    // awaited.
    bool complete() const { return number_.given && name_.given; }
    bool heard() const { return number_.given || name_.given || !directory_.empty(); }
    // The name and the number, unescaped (the modem's own bytes); empty when none came.
    std::string text() const;

private:
    struct Item {
        bool given = false;
        std::string value;  // as sent
        char reason = '\0'; // 'P' or 'O' when it was withheld
    };
    void setItem(Item &item, const std::string &value);
    bool hexLine(const std::string &text);
    bool message(const std::string &bytes);
    void item(unsigned type, const std::string &data);

    Item number_, name_;
    std::string directory_; // DDN_NMBR
    std::string hex_;       // an unformatted message still coming, in hex
};

} // namespace v92::lorvex
