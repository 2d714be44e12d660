// Scenarios named by a bare name are found among the installed ones; a file in the current folder
// and any path keep their meaning.
#include "scenario_files.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace v92::lorvex {
namespace {

namespace fs = std::filesystem;

// One lookup case: the test's name, the text handed to findScenario, and where that text should
// resolve.
struct LookupCase {
    const char *name;
    const char *given;
    const char *found; // relative to the fixture's root; "=" for the given text unchanged
};

// An installed folder and a current folder of our own.
class ScenarioFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the trailing XXXXXX in place, so on success pattern holds the new
        // folder's path; the assert stops SetUp before anything is built under a failed name.
        char pattern[] = "/tmp/v92-scenario-lookup.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        // A folder whose name looks like a scenario with its ending, so FolderIsNoScenario checks
        // that a directory is never returned as a scenario.
        fs::create_directories(root / "installed" / "a-folder.scn");
        fs::create_directories(root / "here");
        std::ofstream(root / "installed" / "line-session.scn") << "at 0 status\n";
        std::ofstream(root / "installed" / "bare") << "at 0 status\n";
        // local.scn exists both here and installed, so FileHereWinsOverInstalled returns the given
        // text rather than the installed path.
        std::ofstream(root / "installed" / "local.scn") << "at 0 status\n";
        std::ofstream(root / "here" / "local.scn") << "at 0 status\n";
        // The working directory is process-wide; TearDown restores it before removing root, so
        // later tests do not run inside a deleted folder.
        previous = fs::current_path();
        fs::current_path(root / "here");
    }
    void TearDown() override
    {
        fs::current_path(previous);
        fs::remove_all(root);
    }
    fs::path root, previous;
};

class ScenarioLookup : public ScenarioFolders, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(ScenarioLookup, FindsWhatTheNameMeans)
{
    const LookupCase &c = GetParam();
    // For example, found "installed/bare" expects root/installed/bare, while "=" expects the given
    // text itself.
    const std::string expected = std::string(c.found) == "=" ? c.given : (root / c.found).string();
    EXPECT_EQ(findScenario(c.given, (root / "installed").string()), expected);
}

// The lambda names each instance after its case, such as
// Names/ScenarioLookup.FindsWhatTheNameMeans/EmptyName.
INSTANTIATE_TEST_SUITE_P(Names, ScenarioLookup,
    ::testing::Values(LookupCase{"BareNameIsInstalledScenario", "line-session", "installed/line-session.scn"},
        LookupCase{"NameWithItsEnding", "line-session.scn", "installed/line-session.scn"},
        LookupCase{"InstalledFileWithoutEnding", "bare", "installed/bare"},
        LookupCase{"FileHereWinsOverInstalled", "local.scn", "="},
        LookupCase{"PathIsNeverLookedUp", "./line-session", "="},
        LookupCase{"PathIntoAnotherFolder", "elsewhere/line-session.scn", "="},
        LookupCase{"UnknownNameUnchanged", "no-such-scenario", "="}, LookupCase{"FolderIsNoScenario", "a-folder", "="},
        LookupCase{"EmptyName", "", "="}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ScenarioFolders, HintNamesTheInstalledScenarios)
{
    const std::string folder = (root / "installed").string();
    // Of the installed entries, only line-session and local appear, without their ending; a path,
    // or a folder that does not exist, gives an empty hint.
    EXPECT_EQ(
        installedScenariosHint("lin-session", folder), "the installed scenarios (" + folder + "): line-session, local");
    EXPECT_EQ(installedScenariosHint("./lin-session", folder), "");
    EXPECT_EQ(installedScenariosHint("lin-session", (root / "nowhere").string()), "");
}

TEST(ScenarioLookupFolder, NoInstalledFolderLeavesTheNameAlone)
{
    EXPECT_EQ(findScenario("line-session", ""), "line-session");
}

TEST(ScenarioLookupFolder, InstalledFolderIsBesideTheProgramsFolder)
{
    // The executable's own location comes from /proc/self/exe, so the expected folder is
    // share/<one folder>/scenarios under the parent of the program's folder.
    const fs::path folder = installedScenarioFolder();
    EXPECT_EQ(folder.filename(), "scenarios");
    EXPECT_EQ(folder.parent_path().parent_path().filename(), "share");
    EXPECT_EQ(folder.parent_path().parent_path().parent_path(),
        fs::read_symlink("/proc/self/exe").parent_path().parent_path());
}

} // namespace
} // namespace v92::lorvex
