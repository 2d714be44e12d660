// Which file a sound name plays: an alias, a file beside the program, or the default.
#include "mmsystem.h"
#include "responders.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace v92::platform::testing;

namespace {

const bool themeInstalled = std::filesystem::exists("/usr/share/sounds/freedesktop/stereo/bell.oga");

TEST(SoundTest, NamesResolveAsAliasThenFileThenDefault)
{
    if (!themeInstalled)
        GTEST_SKIP() << "the freedesktop sound theme is not installed";
    const std::string theme = "/usr/share/sounds/freedesktop/stereo/";
    EXPECT_EQ(resolveSound("SystemAsterisk", SND_ASYNC), theme + "dialog-information.oga");
    EXPECT_EQ(resolveSound("no-such-sound.wav", SND_ASYNC), theme + "bell.oga") << "the default sound";
    EXPECT_EQ(resolveSound("no-such-sound.wav", SND_ASYNC | SND_NODEFAULT), "");
    EXPECT_EQ(resolveSound("SystemAsterisk", SND_FILENAME | SND_ASYNC), theme + "bell.oga")
        << "with the file-name flag an alias is just a missing file";
}

TEST(SoundTest, FilesAreFoundAsGivenOrInTheCurrentFolder)
{
    const auto dir = std::filesystem::temp_directory_path() / "v92-sound-test";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ding.wav") << "RIFF";
    EXPECT_EQ(resolveSound((dir / "ding.wav").string(), SND_FILENAME), (dir / "ding.wav").string());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(std::filesystem::path(resolveSound("ding.wav", SND_ASYNC)), dir / "ding.wav");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

TEST(SoundTest, RecorderSeesExactlyWhatWasAsked)
{
    std::vector<SoundCall> calls;
    Scoped seam(setSoundRecorder, [&](const SoundCall &c) { calls.push_back(c); });
    PlaySoundA("chimes.wav", 0, SND_FILENAME | SND_ASYNC);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "chimes.wav");
    EXPECT_EQ(calls[0].flags, SND_FILENAME | SND_ASYNC);
}

} // namespace
