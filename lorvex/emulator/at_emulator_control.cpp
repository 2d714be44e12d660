// The emulated modem's script: the line, the remote and an untidy modem played in words,
// and the caller identification it presents (formatted, or in hex as +VCID=2 asks).
#include "at_emulator.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace v92::lorvex::emu {
// \r \n \e \\ and \xHH as the bytes they stand for.
std::string AtEmulator::unescaped(const std::string &t)
{
    std::string bytes;
    for (size_t i = 0; i < t.size(); ++i) {
        // A backslash that is the last character stays as it is. Any other backslash starts an
        // escape, and i moves onto the escaped character.
        if (t[i] != '\\' || i + 1 == t.size()) {
            bytes += t[i];
            continue;
        }
        const char e = t[++i];
        if (e == 'r')
            bytes += '\r';
        else if (e == 'n')
            bytes += '\n';
        else if (e == 'e')
            bytes += '\x1b';
        else if (e == 'x' && i + 2 < t.size() && std::isxdigit(static_cast<unsigned char>(t[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(t[i + 2]))) {
            // This needs two hex digits after the x: \x1B becomes the byte 27 and i skips both
            // digits. An \x with fewer digits falls through and yields a plain x, and an unknown
            // escape such as \q yields the character without its backslash.
            bytes += static_cast<char>(std::stoi(t.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else
            bytes += e;
    }
    return bytes;
}

// The caller of a waiting or ringing call from the words after the command, at `from`:
// [--caller TEXT] [--lines TEXT]. An error text, or empty.
std::string AtEmulator::caller(const std::vector<std::string> &w, size_t from)
{
    // All three are reset first, so a call given no options presents no caller, and nothing from
    // an earlier ring or waiting call carries over.
    callerName_.clear();
    callerNumber_.clear();
    callerLines_.clear();
    // Options come in flag and value pairs; a flag without its value, or an unknown word, rejects
    // the whole command.
    for (size_t k = from; k < w.size(); k += 2) {
        if (k + 1 >= w.size() || (w[k] != "--caller" && w[k] != "--lines"))
            return "takes --caller TEXT and --lines TEXT";
        if (w[k] == "--lines") {
            // What the modem says of the caller, as it says it (lines split at \r\n).
            const std::string text = unescaped(w[k + 1]);
            // Pieces between \r\n are kept and empty ones dropped, so "A\r\n\r\nB\r\n" gives A and
            // B. When no \r\n is left, end becomes the text's size and at jumps past it, which
            // ends the loop.
            for (size_t at = 0; at <= text.size();) {
                const size_t end = std::min(text.find("\r\n", at), text.size());
                if (end > at)
                    callerLines_.push_back(text.substr(at, end - at));
                at = end + 2;
            }
            continue;
        }
        // "Ann Smith 555-0100": the last word is the number when it holds a digit.
        const std::string &text = w[k + 1];
        // Only the last blank-separated word is tested. "Ann Smith" is all name, and a single word
        // holding a digit gives a number and an empty name. Unlike --lines, this text is not
        // unescaped.
        const size_t blank = text.rfind(' ');
        const std::string last = blank == std::string::npos ? text : text.substr(blank + 1);
        if (std::any_of(last.begin(), last.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
            callerNumber_ = last;
            callerName_ = blank == std::string::npos ? "" : text.substr(0, blank);
        } else {
            callerName_ = text;
        }
    }
    return {};
}

// What the modem says of the caller, in the form its +VCID (or #CID) asks for: 1 the
// formatted lines, 2 the whole multiple-data message in hex, wrapped as modems wrap it.
std::vector<std::string> AtEmulator::callerIdLines()
{
    // The larger of the two settings chooses the form; 0 in both means the modem says nothing of
    // the caller.
    const int form = std::max(params_["+VCID"], params_["#CID"]);
    if (form == 0)
        return {};
    // Lines given with --lines win over either form and are returned as they are.
    if (!callerLines_.empty())
        return callerLines_;
    if (form == 1) {
        // Form 1 gives fixed date and time lines, then the number or the literal O when none is
        // known, and a name line only when there is a name.
        std::vector<std::string> lines = {"DATE = 0321", "TIME = 1405"};
        lines.push_back("NMBR = " + (callerNumber_.empty() ? std::string("O") : callerNumber_));
        if (!callerName_.empty())
            lines.push_back("NAME = " + callerName_);
        return lines;
    }
    std::string items;
    // Each item is its type byte, a byte holding the data's length, then the data.
    auto item = [&](int type, const std::string &data) {
        items += static_cast<char>(type);
        items += static_cast<char>(data.size());
        items += data;
    };
    item(0x01, "03211405");
    if (callerNumber_.empty())
        item(0x04, "O");
    else
        item(0x02, callerNumber_);
    if (!callerName_.empty())
        item(0x07, callerName_);
    // The message is a leading 0x80 byte, the items' total length, the items, and then a checksum.
    std::string message = std::string(1, static_cast<char>(0x80)) + static_cast<char>(items.size()) + items;
    unsigned sum = 0;
    for (char ch : message)
        sum += static_cast<unsigned char>(ch);
    // The checksum makes all bytes sum to a multiple of 256: bytes summing to 1008 leave 1008 %
    // 256 = 240, so 16 is appended and the total becomes 1024.
    message += static_cast<char>((256 - sum % 256) % 256);
    std::string hex;
    for (char ch : message) {
        char two[3];
        std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(ch));
        hex += two;
    }
    std::vector<std::string> lines;
    // Each byte is two hex digits and each line holds 60 digits, so a 40-byte message gives lines
    // of 60 and 20 digits.
    for (size_t at = 0; at < hex.size(); at += 60)
        lines.push_back(hex.substr(at, 60));
    return lines;
}

std::string AtEmulator::control(const std::vector<std::string> &w)
{
    // This is true when w begins with the given words, even if more words follow, so branches that
    // take no arguments also check w.size().
    auto is = [&](std::initializer_list<const char *> words) {
        if (w.size() < words.size())
            return false;
        size_t k = 0;
        for (const char *word : words)
            if (w[k++] != word)
                return false;
        return true;
    };
    if (is({"call-waiting"})) {
        if (call_ != Call::Connected || mode_ != Mode::Data)
            return "no data call: a waiting call needs one in progress";
        if (std::string why = caller(w, 1); !why.empty())
            return "call-waiting " + why;
        // A modem told it knows no plus commands acts as with +PCW=2 and ignores the waiting call.
        // A value of 1 hangs up, and any other value marks the call waiting and counts a ring.
        const int pcw = knowsPlus_ ? params_["+PCW"] : 2;
        if (pcw == 2) {
            note_("call waiting ignored (+PCW=2)");
            return {};
        }
        if (pcw == 1) {
            note_("call waiting: hanging up (+PCW=1)");
            hangUp();
            result("NO CARRIER", 3);
            return {};
        }
        waiting_ = true;
        ++rings_;
        note_("ring indicator pulsed for a waiting call");
        return {};
    }
    if (is({"ring"})) {
        if (call_ != Call::Idle || mode_ != Mode::Command)
            return "the line is busy: a call rings only on an idle line";
        if (std::string why = caller(w, 1); !why.empty())
            return "ring " + why;
        // waiting_ is cleared because this ring is a new call on an idle line, not a waiting one.
        waiting_ = false;
        ++rings_;
        note_("RING (a call to the idle line)");
        result("RING", 2);
        // The caller identification follows the RING result, in the form chosen by +VCID or #CID.
        for (const auto &line : callerIdLines())
            info(line);
        return {};
    }
    if (is({"modem", "no-dcd"}) && w.size() == 2) {
        noDcd_ = true;
        return {};
    }
    if (is({"modem", "caller-id-first"}) && w.size() == 2) {
        callerIdFirst_ = true;
        return {};
    }
    if (is({"remote", "grant"}) && w.size() == 3) {
        // unlimited is looked up as -1, and the stored grant is the table index plus one, leaving
        // 0 for refuse. A word that atoi reads as 0, such as abc, never matches.
        const int seconds = w[2] == "unlimited" ? -1 : std::atoi(w[2].c_str());
        for (int k = 0; k < 13; ++k)
            if (kGrantSeconds[k] == seconds && (seconds != 0 || w[2] == "unlimited")) {
                remoteGrant_ = k + 1;
                remoteV92_ = true;
                return {};
            }
        return "not a V.92 hold time: 10, 20, 30, 40, 60, 120, 180, 240, 360, 480, 720, 960 or unlimited";
    }
    if (is({"remote", "refuse"}) && w.size() == 2) {
        remoteGrant_ = 0;
        return {};
    }
    if (is({"remote", "no-moh"}) && w.size() == 2) {
        remoteV92_ = false;
        return {};
    }
    if (is({"remote", "hangup"}) && w.size() == 2) {
        if (call_ != Call::Connected)
            return "no call to hang up";
        note_("the remote hung up");
        hangUp();
        result("NO CARRIER", 3);
        return {};
    }
    if (is({"dial-result"}) && w.size() == 2) {
        // Only these five words are accepted, and the word itself is stored.
        static const char *const kResults[] = {"connect", "busy", "no-carrier", "no-dialtone", "no-answer"};
        if (std::find_if(std::begin(kResults), std::end(kResults), [&](const char *r) { return w[1] == r; }) ==
            std::end(kResults))
            return "dial-result takes connect, busy, no-carrier, no-dialtone or no-answer";
        dialResult_ = w[1];
        return {};
    }
    if (is({"modem", "no-plus"}) && w.size() == 2) {
        knowsPlus_ = false;
        return {};
    }
    if (is({"modem", "pmhr-error"}) && w.size() == 2) {
        pmhrError_ = true;
        return {};
    }
    if (is({"modem", "silent-after"}) && w.size() == 3) {
        silentAfter_ = w[2];
        return {};
    }
    if (is({"modem", "connect-ms"}) && w.size() == 3) {
        const long ms = std::atol(w[2].c_str());
        // atol alone would read 12abc as 12, so any character other than a digit is rejected as
        // well; the same check guards slow.
        if (ms < 0 || ms > 600000 || w[2].find_first_not_of("0123456789") != std::string::npos)
            return "connect-ms takes milliseconds, 0 to 600000";
        timing_.connect = ms;
        return {};
    }
    if (is({"modem", "quiet"}) && w.size() == 2) {
        storedQuiet_ = quiet_ = true;
        return {};
    }
    if (is({"modem", "numeric"}) && w.size() == 2) {
        storedVerbose_ = verbose_ = false;
        return {};
    }
    if (is({"modem", "say"}) && w.size() == 3) {
        send("\r\n" + unescaped(w[2]) + "\r\n");
        return {};
    }
    if (is({"modem", "long-line"}) && w.size() == 3) {
        const long n = std::atol(w[2].c_str());
        // This sends up to 64 MiB of x characters, framed by \r\n like a result line.
        if (n <= 0 || n > 64L * 1024 * 1024)
            return "long-line takes a number of bytes, 1 to 67108864";
        send("\r\n" + std::string(static_cast<size_t>(n), 'x') + "\r\n");
        return {};
    }
    if (is({"modem", "slow"}) && w.size() == 3) {
        const long ms = std::atol(w[2].c_str());
        if (ms < 0 || ms > 10000 || w[2].find_first_not_of("0123456789") != std::string::npos)
            return "slow takes milliseconds between bytes, 0 to 10000";
        slowMs_ = ms;
        if (ms == 0 && !slowOut_.empty())
            trickleAt_ = now_; // the rest at once
        return {};
    }
    // Any other words end here, including a known command given the wrong number of words.
    return "unknown command (call-waiting, ring, remote grant|refuse|no-moh|hangup, dial-result, modem "
           "no-plus|pmhr-error|silent-after|numeric|quiet|say|long-line|slow|connect-ms|no-dcd|caller-id-first)";
}

} // namespace v92::lorvex::emu
