// The statistics page: ten figures once a second, each shown only when the modem delivered it.
#include "access_code.h"
#include "fixture.h"

#include <cstring>

using namespace v92::platform::testing;

namespace {

// Copies a float's bytes into an int32 the way the modem delivers them, for the page to copy back
// into a float; 12.5f gives 0x41480000.
int32_t Bits(float f)
{
    int32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// One row per figure: the monitor code queried, the payload and result the fake modem returns, and
// the text expected in control `control`.
struct FigureCase {
    const char *name;
    uint32_t code;
    int32_t payload;  // as the modem writes it
    const char *text; // what the page shows for it
    int control;
    const char *accessibleName;
};

// googletest prints a parameter with this; only the name is printed, not the raw fields.
void PrintTo(const FigureCase &c, std::ostream *os) { *os << c.name; }

// Rows follow the page's query order. Each remote code is the local code plus 200000. The 0.0f and
// -1 rows check that only the result decides whether a figure shows, not its value.
const FigureCase kFigureCases[] = {
    {"LocalMse", 14, Bits(12.5f), "12.500000 dB", IDC_LOCAL_MSE, "Local Mse"},
    {"LocalSnr", 15, Bits(31.75f), "31.750000 dB", IDC_LOCAL_SNR, "Local Snr"},
    {"LocalRxPower", 9, Bits(-20.317797f), "-20.317797 dBm", IDC_LOCAL_RX_POWER, "Local Rx Power"},
    {"LocalRxBitrate", 5, 28800, "28800 bps", IDC_LOCAL_RX_BITRATE, "Local Rx Bitrate"},
    {"LocalTxBitrate", 4, 38666, "38666 bps", IDC_LOCAL_TX_BITRATE, "Local Tx Bitrate"},
    {"RemoteMse", 200014, Bits(-3.0f), "-3.000000 dB", IDC_REMOTE_MSE, "Remote Mse"},
    {"RemoteSnr", 200015, Bits(0.0f), "0.000000 dB", IDC_REMOTE_SNR, "Remote Snr"},
    {"RemoteRxPower", 200009, Bits(-40.25f), "-40.250000 dBm", IDC_REMOTE_RX_POWER, "Remote Rx Power"},
    {"RemoteRxBitrate", 200005, -1, "-1 bps", IDC_REMOTE_RX_BITRATE, "Remote Rx Bitrate"},
    {"RemoteTxBitrate", 200004, 33600, "33600 bps", IDC_REMOTE_TX_BITRATE, "Remote Tx Bitrate"},
};

class FigureTest : public KestineTest, public ::testing::WithParamInterface<FigureCase> {};

// Only a result of 1 shows the figure; 0, or any other result, empties its field even when the modem
// wrote a payload.
TEST_P(FigureTest, ShowsItsFigureOnlyWhenTheQueryReturnsOne)
{
    const FigureCase &c = GetParam();
    RunConsole([&](HWND) {
        const HWND field = PageItem(V42Page(), c.control);
        EXPECT_EQ(accessibleName(field), c.accessibleName);
        // A result of 2 checks that only exactly 1 counts. The final 1 checks that the figure
        // comes back after being emptied.
        for (int32_t result : {1, 0, 2, 1}) {
            v92::fake_modem::setMonitor(c.code, c.payload, result);
            // Only this tick's queries are counted.
            v92::fake_modem::clearCalls();
            Tick();
            EXPECT_EQ(Text(field), result == 1 ? c.text : "") << "result " << result;
            const auto queries = v92::fake_modem::calls("Monitor");
            ASSERT_EQ(queries.size(), 10u) << "every figure, every second";
            for (const auto &q : queries) {
                EXPECT_EQ(q.handle, 100u) << "the page's own privileged handle";
                // Each query has no input buffer and an output size of 8.
                EXPECT_EQ(q.outSize, 8u);
                EXPECT_FALSE(q.hasIn);
            }
        }
    });
}

// Instances are named after their case, e.g. TenFigures/FigureTest.LocalMse/...
INSTANTIATE_TEST_SUITE_P(
    TenFigures, FigureTest, ::testing::ValuesIn(kFigureCases), [](const auto &info) { return info.param.name; });

TEST_F(KestineTest, FiguresAreQueriedLocalFirstInTheirOrder)
{
    RunConsole([&](HWND) {
        v92::fake_modem::clearCalls();
        Tick();
        std::vector<uint32_t> codes;
        for (const auto &q : v92::fake_modem::calls("Monitor"))
            codes.push_back(q.code);
        EXPECT_EQ(codes, (std::vector<uint32_t>{14, 15, 9, 5, 4, 200014, 200015, 200009, 200005, 200004}));
    });
}

TEST_F(KestineTest, WithoutAHandleEveryFieldIsEmptiedEverySecond)
{
    // With no privileged handle, the page's m_hModem stays 0.
    v92::fake_modem::setPrivilegeHandle(0);
    // The modem could answer, so empty fields show it was not asked.
    v92::fake_modem::setMonitor(14, Bits(1.0f));
    RunConsole([&](HWND) {
        for (const FigureCase &c : kFigureCases)
            ::SetWindowTextA(PageItem(V42Page(), c.control), "stale");
        Tick();
        for (const FigureCase &c : kFigureCases)
            EXPECT_EQ(Text(PageItem(V42Page(), c.control)), "") << c.name;
        EXPECT_TRUE(v92::fake_modem::calls("Monitor").empty()) << "nothing is asked without a handle";
        ::SetWindowTextA(PageItem(V42Page(), IDC_LOCAL_MSE), "stale");
        // A second tick checks that clearing repeats rather than happening once.
        Tick();
        EXPECT_EQ(Text(PageItem(V42Page(), IDC_LOCAL_MSE)), "");
    });
}

TEST_F(KestineTest, AFigureOfAnySizeIsShownWhole)
{
    // 1e30f is the extreme float and INT32_MIN the extreme signed integer, each checked to be
    // printed in full.
    v92::fake_modem::setMonitor(14, Bits(1e30f));
    v92::fake_modem::setMonitor(200004, INT32_MIN);
    RunConsole([&](HWND) {
        Tick();
        EXPECT_EQ(Text(PageItem(V42Page(), IDC_LOCAL_MSE)), "1000000015047466219876688855040.000000 dB");
        EXPECT_EQ(Text(PageItem(V42Page(), IDC_REMOTE_TX_BITRATE)), "-2147483648 bps");
        // Too long for its field even when narrowed: it ends with an ellipsis and reads whole.
        EXPECT_EQ(ownTooltip(PageItem(V42Page(), IDC_LOCAL_MSE)), "1000000015047466219876688855040.000000 dB");
    });
}

TEST_F(KestineTest, ThePageOpensItsHandleWithTheAccessCode)
{
    RunConsole([&](HWND) {
        const auto opens = v92::fake_modem::calls("PrivilegeOpen");
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_EQ(opens[0].code, 1u) << "the id ModemEnum gave";
        EXPECT_EQ(opens[0].accessCode, AccessCode());
        // Timer 1 is the page's one-second refresh.
        EXPECT_TRUE(v92::platform::testing::timerIsSet(V42Page()->m_hWnd, 1));
    });
}

} // namespace
