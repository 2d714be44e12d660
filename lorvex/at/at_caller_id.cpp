#include "at_caller_id.h"

#include "at_text.h"

#include <cctype>
#include <optional>

namespace v92::lorvex {
namespace {

constexpr size_t kLongestHexMessage = 2 * 258; // a type, a length byte, 255 bytes and a checksum

bool allHex(const std::string &s)
{
    return !s.empty() && s.size() % 2 == 0 && s.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}

std::optional<std::string> unhex(const std::string &s)
{
    if (!allHex(s))
        return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < s.size(); i += 2)
        bytes += static_cast<char>(std::stoi(s.substr(i, 2), nullptr, 16));
    return bytes;
}

// "TAG = value" with one of the tags modems use; none otherwise.
std::optional<std::pair<std::string, std::string>> tagged(const std::string &line)
{
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return std::nullopt;
    const std::string tag = trimmed(line.substr(0, eq));
    for (const char *known : {"DATE", "TIME", "NMBR", "NAME", "DDN_NMBR", "MESG"})
        if (tag == known)
            return std::make_pair(tag, trimmed(line.substr(eq + 1)));
    return std::nullopt;
}

constexpr unsigned char kSingleMessage = 0x04, kMultipleMessage = 0x80;

bool startsMessage(const std::string &hex)
{
    return hex.size() >= 4 && (hex.compare(0, 2, "04") == 0 || hex.compare(0, 2, "80") == 0);
}

} // namespace

bool looksLikeCallerId(const std::string &line)
{
    return tagged(line).has_value() || (allHex(line) && line.size() >= 8);
}

void CallerIdReader::setItem(Item &item, const std::string &value)
{
    item.given = true;
    item.reason = '\0';
    item.value.clear();
    if (value == "P" || value == "O")
        item.reason = value[0];
    else
        item.value = value;
}

bool CallerIdReader::line(const std::string &text)
{
    const auto pair = tagged(text);
    if (!pair)
        return hexLine(text);
    const auto &[tag, value] = *pair;
    if (tag == "NMBR")
        setItem(number_, value);
    else if (tag == "NAME")
        setItem(name_, value);
    else if (tag == "DDN_NMBR")
        directory_ = value;
    else if (tag == "MESG") {
        // A whole message (some modems give the unformatted form so), or one item.
        const auto bytes = unhex(value);
        if (bytes && !message(*bytes) && bytes->size() >= 2) {
            const auto length = static_cast<unsigned char>((*bytes)[1]);
            if (bytes->size() >= 2u + length)
                item(static_cast<unsigned char>((*bytes)[0]), bytes->substr(2, length));
        }
    }
    return true; // DATE and TIME too: part of it, though not shown
}

// The unformatted form: hex lines until the message they begin is whole.
bool CallerIdReader::hexLine(const std::string &text)
{
    if (!allHex(text) || (hex_.empty() && !startsMessage(text)))
        return false;
    hex_ += text;
    const auto bytes = unhex(hex_);
    const size_t whole = 3 + static_cast<unsigned char>((*bytes)[1]);
    if (bytes->size() >= whole) {
        message(bytes->substr(0, whole));
        hex_.clear();
    } else if (hex_.size() > kLongestHexMessage) {
        hex_.clear();
    }
    return true;
}

// A whole message: type, length, its items, checksum. False when it is not one (or its
// checksum is wrong: nothing of it is used).
bool CallerIdReader::message(const std::string &bytes)
{
    if (bytes.size() < 3)
        return false;
    const auto type = static_cast<unsigned char>(bytes[0]);
    const size_t length = static_cast<unsigned char>(bytes[1]);
    if ((type != kSingleMessage && type != kMultipleMessage) || bytes.size() != length + 3)
        return false;
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    if (sum % 256 != 0)
        return false;
    const std::string body = bytes.substr(2, length);
    if (type == kSingleMessage) {
        // Eight digits of date and time, then the number or why there is none.
        if (body.size() >= 8)
            setItem(number_, body.substr(8));
    } else {
        for (size_t at = 0; at + 2 <= body.size();) {
            const auto itemType = static_cast<unsigned char>(body[at]);
            const size_t itemLength = static_cast<unsigned char>(body[at + 1]);
            if (at + 2 + itemLength > body.size())
                break;
            item(itemType, body.substr(at + 2, itemLength));
            at += 2 + itemLength;
        }
    }
    // A whole message is all there is: what it left out will not come.
    number_.given = name_.given = true;
    return true;
}

void CallerIdReader::item(unsigned type, const std::string &data)
{
    switch (type) {
    case 0x02:
        return setItem(number_, data);
    case 0x03:
        directory_ = data;
        return;
    case 0x04:
        return setItem(number_, data.substr(0, 1));
    case 0x07:
        return setItem(name_, data);
    case 0x08:
        return setItem(name_, data.substr(0, 1));
    default:
        return; // date and time, or an item of no use here
    }
}

std::string CallerIdReader::text() const
{
    auto shown = [](const Item &item) -> std::string {
        if (item.reason == 'P')
            return "Private";
        if (item.reason == 'O')
            return "Unavailable";
        return item.value;
    };
    const std::string name = shown(name_);
    std::string number = shown(number_);
    if (number.empty())
        number = directory_;
    if (name.empty() || name == number)
        return number;
    return number.empty() ? name : name + " " + number;
}

} // namespace v92::lorvex
