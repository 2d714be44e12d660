// lorvexd --device on our emulator's pseudo-terminal (lorvexemu), as a user meets it: what
// lorvexctl says and its exit status, and what a program hears through the library. Real
// processes; every wait is for what they do, with a guard.
#include "processes.h"
#include "service_fixture.h"
#include "status_text.h"
#include "test_service.h"

#include <lorvex.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <utility>
#include <vector>

namespace v92::lorvex {
namespace {

using proc::kGuard;
using servicetest::ServiceTest;

// Events a program's callback heard, for the test's thread to wait on.
struct Heard {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<uint32_t, int32_t>> events;

    bool waitFor(uint32_t trap, int32_t data)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, kGuard, [&] {
            for (const auto &e : events)
                if (e == std::pair<uint32_t, int32_t>{trap, data})
                    return true;
            return false;
        });
    }
};
Heard g_heard;

void onEvent(uint32_t, uint32_t code, const MODEM_EVENT_RECORD *record)
{
    std::lock_guard lock(g_heard.m);
    g_heard.events.emplace_back(code, *record->pData);
    g_heard.cv.notify_all();
}

class AtServiceTest : public ::testing::Test {
protected:
    // The emulator playing `script` from its start, and lorvexd on its pseudo-terminal.
    void start(const std::string &script)
    {
        std::ofstream(service_.file("script")) << script;
        ASSERT_TRUE(service_.startEmulator({"--script", service_.file("script"), "--connect-ms", "100"}))
            << "lorvexemu did not start";
        ASSERT_TRUE(service_.startService(service_.onTheEmulator())) << log();
    }

    std::string log() const { return service_.log(); }
    bool logged(const std::string &part) const { return log().find(part) != std::string::npos; }

    // lorvexctl's exit status; `out` gets what it wrote.
    int ctl(std::vector<std::string> args, std::string &out) { return service_.line(std::move(args), &out); }

    proc::TestService service_{"lorvex-at-service"};
    const std::string &socket_ = service_.socket();
};

TEST_F(AtServiceTest, AFailingSetUpReachesProgramsAndLorvexctl)
{
    start("at 0 modem silent-after AT\n");
    ASSERT_TRUE(proc::waitUntil([&] { return logged("does not answer ATQ0"); })) << log();

    const MODEM_HANDLE h = ModemOpen(ModemEnum(), onEvent);
    ASSERT_NE(h, 0u);
    MODEM_TRAP_RECORD record{};
    ASSERT_EQ(ModemSetTrap(h, 109, 1, &record), 1);

    std::string out;
    EXPECT_EQ(ctl({"port", "open"}, out), 1) << out;
    EXPECT_NE(out.find("does not answer ATQ0"), std::string::npos) << out;
    EXPECT_EQ(out.find("once the modem is initialised"), std::string::npos) << out;
    EXPECT_TRUE(g_heard.waitFor(109, 1)) << "the program did not hear the port close\n" << log();

    EXPECT_EQ(ctl({"dial", "5550100"}, out), 1) << out;
    EXPECT_NE(out.find("does not answer ATQ0"), std::string::npos) << out;

    ModemSetTrap(h, 109, 0, &record);
    ModemClose(h);
}

TEST_F(AtServiceTest, ADialThatFailsSaysWhyAndExitsNonZero)
{
    start("at 0 dial-result busy\n");
    ASSERT_TRUE(proc::waitUntil([&] { return logged("modem: ready"); })) << log();
    std::string out;
    EXPECT_EQ(ctl({"dial", "5550100"}, out), 1) << out;
    EXPECT_NE(out.find("the call did not come about: BUSY"), std::string::npos) << out;
    EXPECT_EQ(ctl({"port", "open"}, out), 1) << "already open: " << out;

    // status says which modem runs, and nothing of a simulated line or remote.
    ASSERT_EQ(ctl({"status"}, out), 0) << out;
    EXPECT_NE(out.find("modem:       a real modem, over AT commands"), std::string::npos) << out;
    for (const char *simulatedOnly : {"remote:", "three-way:", "profile:", "time scale"})
        EXPECT_EQ(out.find(simulatedOnly), std::string::npos) << simulatedOnly << " in\n" << out;
}

TEST_F(ServiceTest, StatusNamesTheSimulatedModem)
{
    startService();
    const std::string text = formatStatus(status());
    EXPECT_NE(text.find("modem:       simulated"), std::string::npos) << text;
    EXPECT_NE(text.find("remote:"), std::string::npos) << text;
}

// A client of an older build (protocol version 2: no back end in the status) is refused
// with words it prints as they are.
TEST_F(ServiceTest, AClientOfAnotherProtocolVersionIsToldWhy)
{
    startService();
    const int fd = connectTo(socket_);
    std::vector<uint8_t> out;
    proto::appendFrame(out, proto::Msg::Hello, proto::Hello{2, 3, 0});
    FrameReader reader;
    proto::Frame f;
    ASSERT_EQ(roundTrip(fd, reader, out, 5000, f), ReadStatus::Ok);
    close(fd);
    ASSERT_EQ(f.type, proto::Msg::Error);
    EXPECT_EQ(f.as<proto::Error>().code, static_cast<int32_t>(proto::ErrorCode::BadVersion));
    EXPECT_EQ(proto::getText(f.as<proto::Error>().text),
        "protocol version 2 is not spoken here: lorvexd speaks 3; use the lorvexctl and liblorvex of the same build");
}

} // namespace
} // namespace v92::lorvex
