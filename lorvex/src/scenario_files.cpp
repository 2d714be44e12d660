/*
 * Works out where installed scenario files live and turns a bare scenario name into a path inside
 * that folder when a matching file is there.
 */
#include "scenario_files.h"

#include <filesystem>
#include <system_error>

namespace v92::lorvex {

namespace fs = std::filesystem;

std::string installedScenarioFolder()
{
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty())
        return {};
    // The folder is found from the running program's own path, e.g. /usr/bin/lorvexd gives
    // /usr/share/v92desk/scenarios; an empty result means the path could not be read.
    return (program.parent_path().parent_path() / "share" / "v92desk" / "scenarios").string();
}

std::string findScenario(const std::string &name, const std::string &installedFolder)
{
    std::error_code ec;
    // The name is used as given when it has a slash, names an existing file from the working
    // directory, or there is no folder; otherwise the folder is tried with the name and then with
    // ".scn" added.
    if (name.empty() || name.find('/') != std::string::npos || fs::exists(name, ec) || installedFolder.empty())
        return name;
    for (const std::string &candidate : {name, name + ".scn"}) {
        const fs::path path = fs::path(installedFolder) / candidate;
        if (fs::is_regular_file(path, ec))
            return path.string();
    }
    return name;
}

} // namespace v92::lorvex
