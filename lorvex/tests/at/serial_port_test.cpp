// The serial port's locking: the convention's lock file, stale locks, and the settings
// lorvexd takes.
#include "port_holders.h"
#include "pty_modem.h"
#include "serial_port.h"
#include "serial_port_watch.h"

#include "processes.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace v92::lorvex {
namespace {

class SerialPortTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-port-XXXXXX";
        dir = mkdtemp(tmpl);
        std::string error;
        ASSERT_TRUE(pty.open(error)) << error;
        std::string name = pty.slavePath().substr(5); // pts/N
        for (char &c : name)
            c = c == '/' ? '_' : c;
        lockFile = dir + "/LCK.." + name;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string dir;
    std::string lockFile;
    emu::PtyModem pty{"", [](const std::string &) {}};
};

TEST_F(SerialPortTest, TheLockFileNamesUsAndGoesWithThePort)
{
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(pty.slavePath(), {}, dir, error)) << error;
    EXPECT_EQ(port.lockPath(), lockFile);
    std::ifstream in(lockFile);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.size(), 11u) << "ten characters and a newline";
    EXPECT_EQ(std::stoi(text), getpid());
    port.close();
    EXPECT_FALSE(std::filesystem::exists(lockFile));
}

TEST_F(SerialPortTest, APortInUseIsRefusedWithItsUser)
{
    SerialPort first, second;
    std::string error;
    ASSERT_TRUE(first.open(pty.slavePath(), {}, dir, error)) << error;
    EXPECT_FALSE(second.open(pty.slavePath(), {}, dir, error));
    EXPECT_NE(error.find("in use by process " + std::to_string(getpid()) + " ("), std::string::npos) << error;
    // The same device under another name is the same lock.
    const std::string link = dir + "/modem";
    ASSERT_EQ(symlink(pty.slavePath().c_str(), link.c_str()), 0);
    EXPECT_FALSE(second.open(link, {}, dir, error));
}

// A program that holds the port without a lock file (it locks the device itself) is named.
TEST_F(SerialPortTest, AProgramHoldingThePortIsNamed)
{
    const pid_t holder = proc::spawn({"flock", "--exclusive", pty.slavePath(), "sleep", "30"});
    ASSERT_GT(holder, 0);
    SerialPort port;
    std::string error;
    ASSERT_TRUE(proc::waitUntil([&] { return !port.open(pty.slavePath(), {}, dir, error); })) << "never held";
    EXPECT_NE(error.find("in use by process " + std::to_string(holder) + " (flock)"), std::string::npos) << error;
    EXPECT_NE(error.find("holds the device locked"), std::string::npos) << error;
    proc::stopProcess(holder, SIGTERM);
}

// Any process names itself, so a name goes into the log with its control characters escaped: a
// program holding the port cannot put a terminal escape into the terminal that shows the log.
TEST(PortHolders, ItsNameIsShownEscaped)
{
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_NAME, "\x1b]0;owned\x07", 0, 0, 0);
        char byte = 1;
        if (write(ready[1], &byte, 1) == 1)
            pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(describeProcess(child), "process " + std::to_string(child) + " (\\x1B]0;owned\\x07)");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
}

// A user whom the device's permissions keep out is told the group that may open it: the device's
// own (lorvexd run as nobody against a port of root and the group dialout).
TEST_F(SerialPortTest, APortClosedToTheUserNamesItsGroup)
{
    const group *dialout = getgrnam("dialout");
    if (geteuid() != 0 || !dialout)
        GTEST_SKIP() << "needs root and the group dialout";
    ASSERT_EQ(chown(pty.slavePath().c_str(), 0, dialout->gr_gid), 0);
    ASSERT_EQ(chmod(pty.slavePath().c_str(), 0660), 0);
    const std::string open = dir + "/open";
    ASSERT_EQ(mkdir(open.c_str(), 0777), 0);
    chmod(dir.c_str(), 0755);
    chmod(open.c_str(), 01777);
    setenv("V92_REGISTRY", (open + "/registry.sqlite").c_str(), 1);
    const int status =
        proc::runToEnd({LORVEX_TEST_HELPER_PATH, "run", "--as-nobody", "--", LORVEXD_PATH, "--socket",
                           open + "/modem.sock", "--no-data-port", "--lock-dir", open, "--device", pty.slavePath()},
            dir + "/said");
    unsetenv("V92_REGISTRY");
    const std::string said = proc::readFile(dir + "/said");
    EXPECT_EQ(status, 1) << said;
    EXPECT_NE(said.find("cannot open " + pty.slavePath() +
                  ": Permission denied; add your user to the group dialout (sudo adduser $USER dialout), then log "
                  "in again"),
        std::string::npos)
        << said;
}

TEST_F(SerialPortTest, AStaleLockIsTakenOver)
{
    // A process id that cannot be running (beyond the kernel's largest).
    std::ofstream(lockFile) << "  99999999\n";
    SerialPort port;
    std::string error;
    EXPECT_TRUE(port.open(pty.slavePath(), {}, dir, error)) << error;
}

TEST_F(SerialPortTest, WhatIsNotALockOrNotAPortIsRefused)
{
    SerialPort port;
    std::string error;
    std::ofstream(lockFile) << "garbage\n";
    EXPECT_FALSE(port.open(pty.slavePath(), {}, dir, error));
    EXPECT_NE(error.find("does not name a process"), std::string::npos) << error;
    std::filesystem::remove(lockFile);
    // A link planted where the lock goes is not followed.
    const std::string target = dir + "/someone-elses-file";
    std::ofstream(target) << "keep me\n";
    ASSERT_EQ(symlink(target.c_str(), lockFile.c_str()), 0);
    EXPECT_FALSE(port.open(pty.slavePath(), {}, dir, error));
    std::ifstream in(target);
    std::string kept;
    std::getline(in, kept);
    EXPECT_EQ(kept, "keep me");
    EXPECT_FALSE(port.open(dir + "/someone-elses-file", {}, dir, error));
    EXPECT_NE(error.find("is not a serial device"), std::string::npos) << error;
    EXPECT_FALSE(port.open(dir + "/missing", {}, dir, error));
    EXPECT_NE(error.find("cannot find"), std::string::npos) << error;
}

TEST(LineSettingsParse, TakesWhatAPortCanDoAndSaysWhatNot)
{
    LineSettings s;
    EXPECT_EQ(parseBaud("57600", s), "");
    EXPECT_EQ(s.baud, 57600u);
    EXPECT_NE(parseBaud("56000", s), "");
    EXPECT_NE(parseBaud("-9600", s), "");
    EXPECT_EQ(parseFrame("7E1", s), "");
    EXPECT_EQ(s.dataBits, 7u);
    EXPECT_EQ(s.parity, 'E');
    EXPECT_NE(parseFrame("9N1", s), "");
    EXPECT_NE(parseFrame("8X1", s), "");
    EXPECT_EQ(parseFlow("none", s), "");
    EXPECT_EQ(s.flow, LineSettings::Flow::None);
    EXPECT_NE(parseFlow("dtrdsr", s), "");
}

// Readable within a generous guard (the watch is about events, not time).
bool readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 10000) == 1;
}

TEST_F(SerialPortTest, LinesOfADriverWithoutTheirWaitAreLookedAt)
{
    // A pseudo-terminal has no TIOCMIWAIT: the watch says so, and polling takes over.
    SerialPort port;
    std::string error;
    ASSERT_TRUE(port.open(pty.slavePath(), {}, dir, error)) << error;
    LinesWatch watch;
    watch.watchPort(port.fd());
    EXPECT_EQ(watch.how(), LinesWatch::How::Kernel);
    ASSERT_TRUE(readable(watch.fd()));
    EXPECT_TRUE(watch.drain());
    EXPECT_EQ(watch.how(), LinesWatch::How::Polled);
    EXPECT_EQ(watch.fd(), -1);
    watch.stop();
}

TEST_F(SerialPortTest, TheLinesFileIsWatchedForItsOwnChangesOnly)
{
    const std::string lines = dir + "/lines";
    LinesWatch watch;
    watch.watchFile(lines);
    ASSERT_EQ(watch.how(), LinesWatch::How::File);
    std::ofstream(dir + "/other") << "x";
    ASSERT_TRUE(readable(watch.fd()));
    EXPECT_FALSE(watch.drain()) << "another file of the folder changed";
    // Replaced whole, as the emulator does.
    std::ofstream(lines + ".new") << "ring 1\ncarrier 1\n";
    std::rename((lines + ".new").c_str(), lines.c_str());
    ASSERT_TRUE(readable(watch.fd()));
    EXPECT_TRUE(watch.drain());
    EXPECT_EQ(FileModemLines(lines).lines()->rings, 1u);
    watch.stop();
    EXPECT_EQ(watch.how(), LinesWatch::How::Off);
}

} // namespace
} // namespace v92::lorvex
