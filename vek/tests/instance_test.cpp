// One vek per user and display: a second start brings the running one's window forward, or says
// that vek runs, and ends without touching the modem.
#include "fixture.h"

using namespace v92::platform::testing;

namespace {

// The name as another vek of this session would hold it.
class HeldName {
public:
    HeldName() : handle_(::CreateMutexA(nullptr, FALSE, "vek")), error_(::GetLastError()) {}
    ~HeldName() { ::CloseHandle(handle_); }
    bool heldBefore() const { return error_ == static_cast<DWORD>(ERROR_ALREADY_EXISTS); }
    bool ok() const { return handle_ != 0; }

private:
    HANDLE handle_;
    DWORD error_;
};

class InstanceTest : public VekTest {};

TEST_F(InstanceTest, SecondStartBringsTheRunningWindowForwardAndEnds)
{
    OpenDialog(); // the running vek, hidden to its tray icon
    HeldName running;
    ASSERT_TRUE(running.ok());
    ASSERT_FALSE(Visible());
    v92::fake_modem::clearCalls();

    EXPECT_FALSE(theApp.InitInstance());
    processPending();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(::GetForegroundWindow(), dlg->m_hWnd);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(v92::fake_modem::calls().empty()) << "the second start never touches the modem";
}

TEST_F(InstanceTest, SecondStartSaysThatVekRunsWhenNoWindowTakesTheRequest)
{
    HeldName running; // a vek still starting up: no window yet
    ASSERT_TRUE(running.ok());
    EXPECT_FALSE(theApp.InitInstance());
    ASSERT_EQ(Boxes(), std::vector<std::string>{"vek is already running."});
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, MB_ICONINFORMATION);
    EXPECT_EQ(boxes[0].caption, AfxGetAppName());
    EXPECT_TRUE(v92::fake_modem::calls().empty());
}

struct RunCase {
    const char *name;
    std::function<void()> prepare;
    bool windowRuns;
};

class InstanceRunTest : public InstanceTest, public ::testing::WithParamInterface<RunCase> {};

// vek holds its name while it runs and lets go of it however it ends, so the next start runs.
TEST_P(InstanceRunTest, TheNameIsHeldWhileVekRunsAndFreeAfter)
{
    GetParam().prepare();
    bool heldWhileRunning = false;
    setModalHook([&](uint32_t hwnd, int) {
        heldWhileRunning = HeldName().heldBefore();
        pressKey(hwnd, VK_ESCAPE);
    });
    EXPECT_FALSE(theApp.InitInstance());
    EXPECT_EQ(heldWhileRunning, GetParam().windowRuns);
    EXPECT_FALSE(HeldName().heldBefore()) << "free once vek has ended";
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, InstanceRunTest,
    ::testing::Values(RunCase{"Closed", [] {}, true}, RunCase{"NoModem", [] { v92::fake_modem::setModemId(0); }, false},
        RunCase{"OpenFails", [] { v92::fake_modem::setOpenHandle(0); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
