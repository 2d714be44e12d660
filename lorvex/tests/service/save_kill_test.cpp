// A process killed in the middle of saving the profile leaves the old profile or the new
// one in the store, never a mix of the two.
#include "processes.h"

#include "line_model.h"
#include "profile_store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace v92::lorvex {
namespace {

using namespace proc;

TEST(ProfileSave, KilledMidSaveLeavesOneWholeProfile)
{
    char tmpl[] = "/tmp/lorvex-savekill-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    setenv("V92_REGISTRY", (dir + "/registry.sqlite").c_str(), 1);
    // The helper saves these two in turn, as fast as it can.
    const std::vector<uint8_t> first = LineModel(1).profileBlock(), second = LineModel(2).profileBlock();
    RegistryProfileStore store;
    ASSERT_TRUE(store.save(first).ok);

    std::mt19937 rng(42);
    // The writer tells of every save it finished. The kill waits for the writer's first saves
    // (a loaded machine may take longer to start it than a save takes), then lands a few
    // hundred microseconds later, at a different point of a save each time.
    std::uniform_int_distribution<int> savesFirst(1, 4);
    std::uniform_int_distribution<int> delayUs(0, 3000);
    constexpr int kKills = 60;
    int sawFirst = 0, sawSecond = 0;
    for (int i = 0; i < kKills; ++i) {
        const std::string output = dir + "/writer-" + std::to_string(i) + ".out";
        const pid_t writer = spawn({LORVEX_TEST_HELPER_PATH, "write-profiles"}, output);
        ASSERT_GT(writer, 0);
        const int saves = savesFirst(rng);
        auto finished = [&] {
            const std::string text = readFile(output);
            return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
        };
        ASSERT_TRUE(waitUntil([&] { return finished() >= saves; }))
            << "the writer did not finish " << saves << " saves in time";
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        ASSERT_EQ(stopProcess(writer, SIGKILL), -1) << "the writer was still saving when it was killed";
        const ProfileRead r = store.load();
        ASSERT_EQ(r.outcome, ProfileRead::Outcome::Stored) << "after kill " << i << ": " << r.why;
        ASSERT_TRUE(r.block == first || r.block == second) << "after kill " << i << ": a mix of two profiles";
        (r.block == first ? sawFirst : sawSecond)++;
    }
    // Both outcomes happened: the kills really fell between and inside saves.
    EXPECT_GT(sawFirst, 0);
    EXPECT_GT(sawSecond, 0);
    unsetenv("V92_REGISTRY");
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace v92::lorvex
