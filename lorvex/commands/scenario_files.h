// Scenarios by name: `lorvexctl play line-session` and `lorvexd --scenario line-session` find the
// scenarios installed with the programs, wherever they were installed.
#pragma once

#include <string>

namespace v92::lorvex {

// share/v92desk/scenarios beside the folder of the running program (the build's own bin/ has one
// too); empty when the program's folder cannot be told.
std::string installedScenarioFolder();

// What a scenario argument names: a file of that name when there is one, and a path (anything
// with a '/') always itself; otherwise a bare name is looked up in the installed folder as NAME
// or NAME.scn. A name found nowhere comes back unchanged, so opening it reports why.
std::string findScenario(const std::string &name, const std::string &installedFolder);

// For a bare name that could not be played: the installed scenarios it could have named, as
// "the installed scenarios (FOLDER): a, b, c"; empty for a path or when none are installed.
std::string installedScenariosHint(const std::string &name, const std::string &installedFolder);

} // namespace v92::lorvex
