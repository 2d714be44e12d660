// A dialer's command while the AT back end sets the modem up: it waits for the set-up and is
// then answered by the modem; a set-up that fails answers it ERROR. The command is typed
// before the back end has run at all, so it always meets the set-up under way.
#include "at_rig.h"

#include "data_path.h"
#include "data_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace v92::lorvex {
namespace {

// A data port in front of the rig's modem, with the test as its dialer.
class DialerOnTheAtModem {
public:
    explicit DialerOnTheAtModem(AtRig &rig)
    {
        char tmpl[] = "/tmp/lorvex-atdata-XXXXXX";
        dir_ = mkdtemp(tmpl);
        port_ = std::make_unique<DataPort>(dir_ + "/modem", nullptr);
        std::string error;
        EXPECT_TRUE(port_->open(error)) << error;
        path_ = std::make_unique<DataPath>(*port_, nullptr, [] { return Millis(0); });
        path_->setPeer(rig.modem().dataPeer(*path_));
        dialer_ = ::open((dir_ + "/modem").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(dialer_, 0);
    }
    ~DialerOnTheAtModem()
    {
        if (dialer_ >= 0)
            close(dialer_);
        path_.reset();
        port_.reset();
        std::filesystem::remove_all(dir_);
    }
    // The dialer types `line`, and the data port reads it.
    void type(const std::string &line)
    {
        ASSERT_EQ(write(dialer_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        pollfd p{port_->masterFd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 5000), 1);
        path_->dialerReadable(0);
    }
    // What the dialer has been sent so far.
    const std::string &got()
    {
        char buffer[256];
        for (ssize_t n; (n = read(dialer_, buffer, sizeof buffer)) > 0;)
            got_.append(buffer, static_cast<size_t>(n));
        return got_;
    }
    bool answered()
    {
        return got().find("OK\r\n") != std::string::npos || got().find("ERROR\r\n") != std::string::npos;
    }

private:
    std::string dir_;
    std::unique_ptr<DataPort> port_;
    std::unique_ptr<DataPath> path_;
    int dialer_ = -1;
    std::string got_;
};

size_t indexOf(const std::vector<std::string> &lines, const std::string &part)
{
    return static_cast<size_t>(std::find_if(lines.begin(), lines.end(), [&](const std::string &l) {
        return l.find(part) != std::string::npos;
    }) - lines.begin());
}

TEST(AtDataPeer, DialersCommandWaitsForTheSetUp)
{
    struct Row {
        const char *name;
        std::vector<std::string> setup; // the emulator before the back end starts
        bool typedBeforeReady;          // else once ready, after `afterReady`
        std::string afterReady;         // the emulator once the modem is ready
        const char *line;               // the dialer's
        const char *answer;             // its final result
        const char *modemSees;          // the dialer's command reached the modem (after the set-up); null: never
        const char *logged;
    };
    const Row rows[] = {
        {"a command while the modem is set up at start", {}, true, "", "ATI\r", "OK", "ATI", "modem: ready"},
        {"the set-up fails: the modem never answers", {"modem silent-after AT"}, true, "", "ATI\r", "ERROR", nullptr,
            "the dialer's command refused: the modem's port is closed"},
        {"the set-up fails half way", {"modem silent-after +MR"}, true, "", "ATI\r", "ERROR", nullptr,
            "does not answer AT+MR=1"},
        {"the set-up applied again after the dialer's reset fails", {}, false, "modem silent-after +MR", "ATZ\r",
            "ERROR", "ATZ", "the dialer's command refused: the modem's port is closed"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        AtRig rig;
        std::string error;
        ASSERT_TRUE(rig.start(error, r.setup, !r.typedBeforeReady)) << error;
        DialerOnTheAtModem dialer(rig);
        if (!r.typedBeforeReady) {
            ASSERT_TRUE(rig.emulator(r.afterReady).empty());
        } else {
            ASSERT_FALSE(rig.modem().portOpen()) << "the set-up was over before the dialer typed";
        }
        dialer.type(r.line);
        EXPECT_TRUE(rig.runUntil([&] { return dialer.answered(); })) << dialer.got() << "\n" << rig.story();
        EXPECT_NE(dialer.got().find(std::string("\r\n") + r.answer + "\r\n"), std::string::npos) << dialer.got() << "\n"
                                                                                                 << rig.story();
        EXPECT_TRUE(rig.logged(r.logged)) << rig.story();
        const auto &seen = rig.transcript();
        if (r.modemSees) {
            // After the set-up's last command (the modem's quick-connect setting).
            EXPECT_GT(indexOf(seen, r.modemSees), indexOf(seen, "AT+PQC?")) << rig.story();
            EXPECT_LT(indexOf(seen, r.modemSees), seen.size()) << rig.story();
        } else {
            EXPECT_EQ(indexOf(seen, "ATI"), seen.size()) << rig.story();
        }
    }
}

} // namespace
} // namespace v92::lorvex
