// The event bridge: each modem event becomes the right window message, handled on the
// window's thread while the library's thread waits for it.
#include "fixture.h"

#include <thread>

using namespace v92::platform::testing;

namespace {

// One bridge message as the spy saw it, with the thread that handled it and whether the modem
// callback had finished by then.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::thread::id thread;
    bool callbackReturned;
};

// Set only while one event is being delivered. The spy reads it for every bridge message, so no
// bridge message may arrive while it is null.
const v92::fake_modem::Event *g_event = nullptr;

// A window that records the bridge's messages instead of acting on them.
class SpyDlg : public CDialog {
public:
    SpyDlg() : CDialog(IDD_ABOUTBOX) {}
    std::vector<Received> received;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Relies on the bridge's messages being numbered in one run from WM_HC_CALL_WAITING to
        // WM_HC_IDLE.
        if (message >= WM_HC_CALL_WAITING && message <= WM_HC_IDLE)
            received.push_back({message, wParam, lParam, std::this_thread::get_id(), g_event->done()});
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

struct Case {
    uint32_t code;
    int32_t data;
    UINT message; // 0: nothing is sent
    WPARAM wParam;
};

class BridgeTest : public VekTest, public ::testing::WithParamInterface<Case> {};

TEST_P(BridgeTest, EventBecomesMessageOnWindowThread)
{
    ASSERT_NE(ModemOpen(ModemEnum(), ModemEventCallback), 0u);
    SpyDlg spy;
    ASSERT_TRUE(spy.Create(IDD_ABOUTBOX));
    // The bridge delivers to whichever window this points at, so the spy receives in place of the
    // main window.
    g_phMainWnd = &spy.m_hWnd;

    {
        v92::fake_modem::Event event(GetParam().code, GetParam().data);
        g_event = &event;
        // pumpUntil runs this thread's messages, so the bridge's message can be handled here while
        // the callback's thread waits.
        ASSERT_TRUE(pumpUntil([&] { return event.done(); }));
        EXPECT_NE(event.callbackThread(), std::this_thread::get_id());
    }
    g_event = nullptr;

    if (GetParam().message == 0) {
        EXPECT_TRUE(spy.received.empty());
    } else {
        ASSERT_EQ(spy.received.size(), 1u);
        const Received &r = spy.received[0];
        EXPECT_EQ(r.message, GetParam().message);
        EXPECT_EQ(r.wParam, GetParam().wParam);
        EXPECT_EQ(r.lParam, 0);
        EXPECT_EQ(r.thread, std::this_thread::get_id()) << "handled on the window thread";
        EXPECT_FALSE(r.callbackReturned) << "the callback waits for the handler";
    }
    g_phMainWnd = nullptr;
}

// Each case reads code, data, expected message, expected wParam. Event 41 maps data 1, 11, 19 and
// 21 to a message and drops the rest. Event 103 passes its data through, so 500 arrives as wParam
// 500. Event 105 answers only data 4. Event 109 becomes idle whatever its data.
INSTANTIATE_TEST_SUITE_P(EventTable, BridgeTest,
    ::testing::Values(Case{41, 1, WM_HC_IDLE, 0}, Case{41, 11, WM_HC_READY, 0}, Case{41, 19, WM_HC_CALL_WAITING, 0},
        Case{41, 21, WM_HC_AWAIT_RESUME, 0}, Case{41, 0, 0, 0}, Case{41, 2, 0, 0}, Case{41, 20, 0, 0},
        Case{103, 500, WM_HC_HOLD_REPLY, 500}, Case{103, 0, WM_HC_HOLD_REPLY, 0}, Case{103, 7, WM_HC_HOLD_REPLY, 7},
        Case{105, 4, WM_HC_AWAIT_RESUME, 0}, Case{105, 3, 0, 0}, Case{109, 0, WM_HC_IDLE, 0},
        Case{109, 1, WM_HC_IDLE, 0}, Case{109, 77, WM_HC_IDLE, 0}, Case{42, 19, 0, 0}, Case{104, 4, 0, 0}));

} // namespace
