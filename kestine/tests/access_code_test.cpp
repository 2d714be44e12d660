// The access code setting: the user's own file, or the default the service uses.
#include "access_code.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

class AccessCodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id in the name keeps two runs of the test program from sharing a directory,
        // and TearDown removes it with everything in it.
        dir = std::filesystem::temp_directory_path() / ("kestine-code-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        path = (dir / "access-code").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    // Each call replaces the whole file, since ofstream truncates it, then sets its permission
    // bits.
    void Write(const std::string &text, mode_t mode)
    {
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
    }
    std::filesystem::path dir;
    std::string path;
};

TEST_F(AccessCodeTest, ReadsTheFirstLineOfAPrivateFileElseTheDefault)
{
    // The cases share one path and run in order; this first one runs before any file exists.
    EXPECT_EQ(v92::kestine::ReadAccessCode(path), "Wren53") << "no file";
    Write("Heron77\nignored\n", 0600);
    EXPECT_EQ(v92::kestine::ReadAccessCode(path), "Heron77");
    Write("Heron77\r\n", 0600);
    EXPECT_EQ(v92::kestine::ReadAccessCode(path), "Heron77") << "a line ended the Windows way";
    Write("\n", 0600);
    EXPECT_EQ(v92::kestine::ReadAccessCode(path), "Wren53") << "an empty first line";
    // Only the mode differs from the accepted cases: 0644 lets group and others read the file.
    Write("Heron77\n", 0644);
    EXPECT_EQ(v92::kestine::ReadAccessCode(path), "Wren53") << "a file others may read is not trusted";
}

} // namespace
