/*
 * Breaks one command line into words separated by spaces, tabs or carriage returns, and a blank or
 * empty line gives no words. A word opening with a double quote runs to the next unescaped quote
 * and may be empty. A missing closing quote sets the error text and returns nothing.
 */
#include "words.h"

namespace v92::lorvex {

std::optional<std::vector<std::string>> splitWords(const std::string &line, std::string &error)
{
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        std::string word;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char ch = line[i++];
                if (ch == '"') {
                    closed = true;
                    break;
                }
                // Only a quote or a backslash is escaped; any other backslash stays in the word.
                if (ch == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    ch = line[i++];
                word += ch;
            }
            if (!closed) {
                error = "unclosed quote";
                return std::nullopt;
            }
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                word += line[i++];
        }
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace v92::lorvex
