// The data path's state machine and the dialer's escape on a manual clock: a real data port
// (a pseudo-terminal) with the test as the dialer, and a peer that records what reaches it.
#include "src/data_path.h"
#include "src/data_port.h"

#include "lorvex_codes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace v92::lorvex {
namespace {

struct RecordingPeer : DataPeer {
    DataPath *path = nullptr;
    std::string line;
    std::vector<std::string> commands;
    bool left = false;
    void command(const std::string &body) override
    {
        commands.push_back(body);
        path->result("OK", 0);
    }
    size_t toLine(const char *bytes, size_t n) override
    {
        line.append(bytes, n);
        return n;
    }
    void dialerLeft() override { left = true; }
};

class DataPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/lorvex-path-XXXXXX";
        dir_ = mkdtemp(tmpl);
        port_ = std::make_unique<DataPort>(dir_ + "/modem", nullptr);
        std::string error;
        ASSERT_TRUE(port_->open(error)) << error;
        path_ = std::make_unique<DataPath>(
            *port_, nullptr, [this] { return now_; }, 1000);
        peer_.path = path_.get();
        path_->setPeer(&peer_);
        dialer_ = ::open((dir_ + "/modem").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(dialer_, 0);
        pollfd p{port_->notifyFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->notifyReadable();
        ASSERT_TRUE(port_->attached());
    }
    void TearDown() override
    {
        if (dialer_ >= 0)
            close(dialer_);
        path_.reset();
        port_.reset();
        std::filesystem::remove_all(dir_);
    }
    // The data call is up, its carrier too.
    void online()
    {
        path_->lineEvent(code::kTrapHoldState, code::kNoWaitingCalls);
        path_->lineEvent(code::kTrapHoldEvent, code::kEventDataCall);
        ASSERT_EQ(path_->mode(), DataPath::Mode::Relay);
    }
    // The dialer writes `bytes` at `at` ms; the path reads them then.
    void dialerWrites(const std::string &bytes, Millis at)
    {
        now_ = at;
        ASSERT_EQ(write(dialer_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        pollfd p{port_->masterFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->dialerReadable(now_);
    }
    void advance(Millis at)
    {
        now_ = at;
        path_->advance(now_);
    }
    // What the dialer has been sent so far.
    std::string dialerGot()
    {
        std::string got;
        char buffer[256];
        for (ssize_t n; (n = read(dialer_, buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<size_t>(n));
        return got;
    }

    std::string dir_;
    Millis now_ = 100000;
    std::unique_ptr<DataPort> port_;
    std::unique_ptr<DataPath> path_;
    RecordingPeer peer_;
    int dialer_ = -1;
};

// "+++" is an escape only between two guard times (1 s) of silence; otherwise data. Either
// way its bytes reach the line.
TEST_F(DataPathTest, DialersEscapeNeedsSilenceAroundIt)
{
    struct Row {
        const char *name;
        Millis before;     // silence before "+++"
        const char *after; // what follows (empty: nothing)
        Millis afterAt;    // ...and when, after "+++"
        bool escapes;
    };
    const Row rows[] = {
        {"silence shorter than the guard time before", 300, "", 0, false},
        {"a byte within the guard time after", 1500, "x", 300, false},
        {"a guard time of silence on both sides", 1500, "", 0, true},
        {"inside the data", 0, "", 0, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        online();
        dialerWrites("data", now_);
        dialerWrites(r.before ? "+++" : "ab+++cd", now_ + r.before);
        if (*r.after)
            dialerWrites(r.after, now_ + r.afterAt);
        advance(now_ + 2500);
        EXPECT_EQ(path_->mode(), r.escapes ? DataPath::Mode::PassThrough : DataPath::Mode::Relay);
        EXPECT_EQ(dialerGot(), r.escapes ? "\r\nOK\r\n" : "");
        EXPECT_NE(peer_.line.find("+++"), std::string::npos) << "the escape's bytes are data too";
    }
}

// The mode follows the modem's events: paused from the waiting call's detection to the
// data call's return; a call that ends hangs the dialer's line up after NO CARRIER.
TEST_F(DataPathTest, ModeFollowsTheModemsEvents)
{
    using M = DataPath::Mode;
    online();
    struct Step {
        uint32_t trap;
        int32_t data;
        M mode;
    };
    const Step steps[] = {
        {code::kTrapHoldState, code::kWaitingCallDetected, M::Paused},
        {code::kTrapHoldEvent, code::kEventCallWaiting, M::Paused},
        {code::kTrapHoldState, code::kWaitingForUserDecision, M::Paused},
        {code::kTrapHoldState, code::kWaitingForModulationDisconnect, M::Paused},
        {code::kTrapHoldState, code::kWaitingForCallResume, M::Paused},
        {code::kTrapHoldEvent, code::kEventAwaitResume, M::Paused},
        {code::kTrapHoldState, code::kWaitingForLocalReconnect, M::Paused},
        {code::kTrapHoldState, code::kNoWaitingCalls, M::Paused}, // the carrier is not back yet
        {code::kTrapHoldEvent, code::kEventDataCall, M::Relay},
        {code::kTrapHoldState, code::kOutgoingCallRequested, M::Paused},
        {code::kTrapHoldState, code::kNoWaitingCalls, M::Relay},
        {code::kTrapHoldEvent, code::kEventLineIdle, M::PassThrough},
    };
    for (const Step &s : steps) {
        path_->lineEvent(s.trap, s.data);
        EXPECT_EQ(path_->mode(), s.mode) << s.trap << "/" << s.data;
    }
    // NO CARRIER first; the line drops a moment later (on the manual clock).
    EXPECT_EQ(dialerGot(), "\r\nNO CARRIER\r\n");
    const std::string before = port_->slavePath();
    advance(now_ + 199);
    EXPECT_EQ(port_->slavePath(), before);
    advance(now_ + 1);
    char byte;
    EXPECT_LE(read(dialer_, &byte, 1), 0) << "the dialer's line did not end";
    EXPECT_NE(errno, EAGAIN);
    EXPECT_FALSE(peer_.left) << "a call that ended by itself is not hung up again";
}

// While paused, what the dialer writes is not read: it waits in its terminal, and crosses
// once the data call is back.
TEST_F(DataPathTest, DialersDataWaitsThroughAPause)
{
    online();
    path_->lineEvent(code::kTrapHoldState, code::kWaitingCallDetected);
    ASSERT_EQ(write(dialer_, "during", 6), 6);
    EXPECT_EQ(path_->masterEvents() & 1u /* EPOLLIN */, 0u);
    path_->lineEvent(code::kTrapHoldState, code::kNoWaitingCalls);
    path_->lineEvent(code::kTrapHoldEvent, code::kEventDataCall);
    pollfd p{port_->masterFd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    path_->dialerReadable(now_);
    EXPECT_EQ(peer_.line, "during");
}

} // namespace
} // namespace v92::lorvex
