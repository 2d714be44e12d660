// vek beside a real modem's back end: the real library, lorvexd --device on the
// pseudo-terminal of our AT modem emulator (lorvexemu), the call dialled with lorvexctl and
// the waiting call played on the emulator. Waits are for what vek shows and for what the
// emulator received, never for timers.
#include "e2e_fixture.h"

#include <string>
#include <vector>

using namespace v92::platform::testing;

namespace {

class EndToEndAtModemTest : public VekWithService {
protected:
    EndToEndAtModemTest() : VekWithService("vek-e2e-at") {}
    void SetUp() override
    {
        VekWithService::SetUp();
        ASSERT_TRUE(service->startEmulator({"--connect-ms", "300", "--retrain-ms", "300", "--reply-ms", replyMs}))
            << "lorvexemu did not start";
        auto options = service->onTheEmulator();
        options.insert(options.end(), {"--guard-time", "200", "--decision-time", "60"});
        ASSERT_TRUE(service->startService(options)) << "lorvexd did not start\n" << story();
    }

    void Emulator(const std::string &command) { ASSERT_TRUE(service->emulator(command)) << command; }
    bool Received(const std::string &command) const { return service->received(command); }
    std::vector<std::string> Received() const { return service->received(); }
    std::string story() const { return service->story(); }

    std::string replyMs = "200"; // how long the remote takes to answer AT+PMHR
};

TEST_F(EndToEndAtModemTest, WaitingCallPopsUpAndAcceptAndResumeReachTheModem)
{
    std::vector<std::string> steps;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};

        ASSERT_EQ(Line({"dial", "555-0100"}), 0) << story();
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_OUTGOING); }, 20000)) << "no data call\n" << story();
        EXPECT_TRUE(Received("ATD5550100"));
        steps.push_back("connected");

        Emulator("call-waiting --caller \"Ann Smith 555-0100\"");
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) != FALSE; }, 10000)) << "no pop-up\n" << story();
        EXPECT_EQ(view.text(IDC_CALLER), "Call received from: - Ann Smith 555-0100");
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_ACCEPT); }, 10000)) << "no granted hold\n" << story();
        EXPECT_TRUE(Received("+++"));
        EXPECT_TRUE(Received("AT+PMHR"));
        steps.push_back("offered");

        view.click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return view.text(IDC_ACCEPT) == "R&esume"; }, 10000)) << "not on hold\n" << story();
        EXPECT_TRUE(Received("AT+PMHF"));
        EXPECT_FALSE(view.enabled(IDC_REJECT));
        steps.push_back("held");

        view.click(IDC_ACCEPT);
        ASSERT_TRUE(pumpUntil([&] { return ::IsWindowVisible(hwnd) == FALSE; }, 10000)) << "not resumed\n" << story();
        const auto got = Received();
        const auto flash = std::find(got.begin(), got.end(), "AT+PMHF");
        EXPECT_NE(std::find(flash, got.end(), "ATO"), got.end()) << "no ATO after the flash\n" << story();
        steps.push_back("resumed");

        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(steps, (std::vector<std::string>{"connected", "offered", "held", "resumed"}));
    EXPECT_TRUE(boxes.empty());
}

// The remote takes 2.5 s to answer the hold request of an outgoing call: the modem reports state 12
// all that while, and vek's poll reads it every second.
class EndToEndAtOutgoingTest : public EndToEndAtModemTest {
protected:
    EndToEndAtOutgoingTest() { replyMs = "2500"; }
};

// Every request for an outgoing call is an escape and a hold request on the line: one press of
// Outgoing Call must be one of each, whatever the poll reads while the remote answers.
TEST_F(EndToEndAtOutgoingTest, OnePressIsOneHoldRequestOnTheLine)
{
    std::vector<std::string> statuses;
    bool held = false;
    setModalHook([&](uint32_t hwnd, int) {
        const DialogView view{hwnd};
        ASSERT_EQ(Line({"dial", "555-0100"}), 0) << story();
        ASSERT_TRUE(pumpUntil([&] { return view.enabled(IDC_OUTGOING); }, 20000)) << "no data call\n" << story();

        view.click(IDC_OUTGOING);
        for (int second = 0; second < 10; ++second) {
            advanceClock(1000);
            statuses.push_back(view.text(IDC_STATUS));
        }
        held = pumpUntil([&] { return view.text(IDC_ACCEPT) == "R&esume"; }, 15000);
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_FALSE(statuses.empty()) << "the window never ran: " << ::testing::PrintToString(Boxes());
    EXPECT_EQ(statuses[0], "Outgoing Call Requested") << "the poll saw the request on its way";
    EXPECT_TRUE(held) << "the remote granted the hold\n" << story();
    const auto got = Received();
    EXPECT_EQ(Count(got, "AT+PMHR"), 1u) << story();
    EXPECT_EQ(Count(got, "+++"), 1u) << story();
    EXPECT_EQ(Count(service->log(), "control 7 "), 1u) << story();
    EXPECT_TRUE(boxes.empty());
}

} // namespace
