/*
 * Resolves scenario names against a folder derived from the running program's own path. When a
 * name could not be played, it lists the .scn files in that folder.
 */
#include "scenario_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace v92::lorvex {

namespace fs = std::filesystem;

std::string installedScenarioFolder()
{
    std::error_code ec;
    // This link gives the program's path: for /usr/bin/lorvexctl the folder becomes
    // /usr/share/v92desk/scenarios.
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty())
        return {};
    return (program.parent_path().parent_path() / "share" / "v92desk" / "scenarios").string();
}

std::string findScenario(const std::string &name, const std::string &installedFolder)
{
    std::error_code ec;
    // A file of that name in the current folder wins over an installed scenario with the same
    // name.
    if (name.empty() || name.find('/') != std::string::npos || fs::exists(name, ec) || installedFolder.empty())
        return name;
    for (const std::string &candidate : {name, name + ".scn"}) {
        const fs::path path = fs::path(installedFolder) / candidate;
        if (fs::is_regular_file(path, ec))
            return path.string();
    }
    return name;
}

std::string installedScenariosHint(const std::string &name, const std::string &installedFolder)
{
    if (name.find('/') != std::string::npos || installedFolder.empty())
        return {};
    std::vector<std::string> names;
    std::error_code ec;
    // Any error, from the folder or from an entry, ends the listing with whatever names were found
    // so far.
    for (fs::directory_iterator it(installedFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().extension() == ".scn")
            names.push_back(it->path().stem().string());
    if (names.empty())
        return {};
    std::sort(names.begin(), names.end());
    std::string text = "the installed scenarios (" + installedFolder + "):";
    // The sorted names follow the colon as " a, b, c".
    for (size_t i = 0; i < names.size(); ++i)
        text += (i ? ", " : " ") + names[i];
    return text;
}

} // namespace v92::lorvex
