/*
 * Decides from the arguments whether a desktop program runs. No arguments returns -1 so the caller
 * goes on. A lone --version or --help/-h prints its answer to stdout and returns 0. Anything else
 * is refused on stderr with status 2.
 */
#include "command_line.h"
#include "version.h"

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace v92 {

int HandleCommandLine(int argc, char **argv, const char *program, const char *description)
{
    if (argc <= 1)
        return -1;
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0)) {
        std::fputs(VersionText(program).c_str(), stdout);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: %s [--help | --version]\n\n", program);
        // The description, wrapped at the words to fit a terminal.
        std::string line;
        std::istringstream words(description);
        for (std::string word; words >> word;) {
            // A word joins the current line unless the line is non-empty and the word plus one
            // space would pass 78 columns; e.g. a 75-character line and a 3-letter word make 79,
            // so the line is printed first. A single word longer than 78 still gets a line of its
            // own.
            if (!line.empty() && line.size() + 1 + word.size() > 78) {
                std::printf("%s\n", line.c_str());
                line.clear();
            }
            line += (line.empty() ? "" : " ") + word;
        }
        std::printf("%s\n\nIt takes no arguments of its own.\n", line.c_str());
        return 0;
    }
    std::fprintf(
        stderr, "%s: takes no arguments (%s given)\nusage: %s [--help | --version]\n", program, argv[1], program);
    return 2;
}

} // namespace v92
