// Which file a sound name plays: an alias, a file beside the program, or the default.
#include "mmsystem.h"
#include "responders.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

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
    char folder[] = "/tmp/v92-sound-test-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::filesystem::path dir = folder;
    std::ofstream(dir / "ding.wav") << "RIFF";
    EXPECT_EQ(resolveSound((dir / "ding.wav").string(), SND_FILENAME), (dir / "ding.wav").string());
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    EXPECT_EQ(std::filesystem::path(resolveSound("ding.wav", SND_ASYNC)), dir / "ding.wav");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
}

// A prefix of the test's own, PREFIX/bin for the program: nothing is made beside the real one.
class ProgramPrefix {
public:
    ProgramPrefix()
    {
        char folder[] = "/tmp/v92-prefix-XXXXXX";
        root_ = ::mkdtemp(folder);
        std::filesystem::create_directories(root_ / "bin");
    }
    ~ProgramPrefix() { std::filesystem::remove_all(root_); }
    std::filesystem::path bin() const { return root_ / "bin"; }
    std::filesystem::path sounds() const { return root_ / "share" / "v92desk" / "sounds"; }

private:
    std::filesystem::path root_;
};

TEST(SoundTest, InstalledProgramsFindTheirSoundsUnderTheirPrefix)
{
    // Installed, a program lies in PREFIX/bin and its sounds in PREFIX/share/v92desk/sounds.
    const ProgramPrefix prefix;
    Scoped program(setProgramFolderForTests, prefix.bin().string());
    std::filesystem::create_directories(prefix.sounds());
    std::ofstream(prefix.sounds() / "v92-installed-test.wav") << "RIFF";
    EXPECT_EQ(std::filesystem::weakly_canonical(resolveSound("v92-installed-test.wav", SND_FILENAME | SND_NODEFAULT)),
        std::filesystem::weakly_canonical(prefix.sounds() / "v92-installed-test.wav"));
}

struct StartFolderCase {
    const char *name;
    bool wavesBesideTheProgram;
    int sharedSounds;    // -1: no such folder; else how many wave files it holds
    const char *opensIn; // "bin", "sounds", or "asked" for the folder the name gives
};

class FileDialogStartTest : public ::testing::TestWithParam<StartFolderCase> {};

// The sound file dialog opens where the program's sounds are, never in an empty folder of that name;
// a folder the program names that exists is taken as it is.
TEST_P(FileDialogStartTest, OpensWhereTheProgramsSoundsAre)
{
    const StartFolderCase &c = GetParam();
    const ProgramPrefix prefix;
    Scoped program(setProgramFolderForTests, prefix.bin().string());
    if (c.wavesBesideTheProgram)
        std::ofstream(prefix.bin() / "chimes.wav") << "RIFF";
    if (c.sharedSounds >= 0)
        std::filesystem::create_directories(prefix.sounds());
    for (int i = 0; i < c.sharedSounds; ++i)
        std::ofstream(prefix.sounds() / ("sound" + std::to_string(i) + ".wav")) << "RIFF";
    const std::string asked =
        std::string(c.opensIn) == "asked" ? prefix.bin().string() + "/*.wav" : "c:\\windows\\media\\*.wav";
    const std::string expected = std::string(c.opensIn) == "sounds" ? prefix.sounds().string() : prefix.bin().string();
    EXPECT_EQ(
        std::filesystem::weakly_canonical(fileDialogStartFolder(asked)), std::filesystem::weakly_canonical(expected));
}

INSTANTIATE_TEST_SUITE_P(Folders, FileDialogStartTest,
    ::testing::Values(StartFolderCase{"ABuildsSoundsBesideTheProgram", true, -1, "bin"},
        StartFolderCase{"AnEmptySoundsFolderIsPassedOver", true, 0, "bin"},
        StartFolderCase{"InstalledSoundsUnderThePrefix", false, 2, "sounds"},
        StartFolderCase{"NoSoundsAnywhere", false, -1, "bin"},
        StartFolderCase{"AFolderThatExistsAsAsked", false, 2, "asked"}),
    [](const auto &info) { return std::string(info.param.name); });

// A tenth of a second of silence: heard as nothing where there is audio.
std::filesystem::path silentWave()
{
    char name[] = "/tmp/v92-silence-XXXXXX.wav";
    const int fd = ::mkstemps(name, 4);
    if (fd >= 0)
        ::close(fd);
    const std::filesystem::path path = name;
    const uint32_t rate = 8000, samples = 800, dataSize = samples * 2;
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataSize);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(dataSize);
    out.write(std::string(dataSize, '\0').data(), dataSize);
    return path;
}

// Played for real: on a machine without audio, stderr gets one line saying so and nothing more,
// however many sounds are asked for.
TEST(SoundTest, NoAudioIsToldInOneLineAtMost)
{
    if (std::getenv("V92_SOUND_LOG") != nullptr)
        GTEST_SKIP() << "the sound log writes a line per sound";
    const std::string wave = silentWave().string();
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i)
        PlaySoundA(wave.c_str(), 0, SND_FILENAME | SND_ASYNC);
    PlaySoundA(wave.c_str(), 0, SND_FILENAME | SND_SYNC);
    PlaySoundA(nullptr, 0, 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(said.begin(), said.end(), '\n'), 1) << said;
    std::filesystem::remove(wave);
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
