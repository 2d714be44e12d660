// The console beside the simulated modem: the real library, a real lorvexd on a private socket and
// registry, the line played with lorvexctl. The console's timers run on the manual clock; the line
// runs in real time, ten times faster than a real line, and the test waits for what it does.
#include "service_fixture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

using namespace v92::platform::testing;

namespace {

class KestineEndToEnd : public KestineWithService {
protected:
    // Pixels of the plot as a person sees them, of one colour.
    int PlotPixels(uint32_t rgb)
    {
        const HWND plot = QuickConnectPage()->m_plotArea.m_hWnd;
        RECT rc{};
        ::GetClientRect(plot, &rc);
        int n = 0;
        for (int y = 0; y < rc.bottom; y += 2)
            for (int x = 0; x < rc.right; ++x)
                n += shownPixel(plot, x, y) == rgb ? 1 : 0;
        return n;
    }

    // The top row of a colour in a run of the plot's columns (the client area's height if none).
    int TopRow(uint32_t rgb, int fromX, int toX)
    {
        const HWND plot = QuickConnectPage()->m_plotArea.m_hWnd;
        RECT rc{};
        ::GetClientRect(plot, &rc);
        for (int y = 0; y < rc.bottom; ++y)
            for (int x = fromX; x < toX; ++x)
                if (shownPixel(plot, x, y) == rgb)
                    return y;
        return rc.bottom;
    }
};

TEST_F(KestineEndToEnd, TheQuickConnectPageFollowsALineSessionAndClearsTheProfile)
{
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(1000);
        EXPECT_EQ(StateText(), "Port Closed");

        ASSERT_EQ(Line({"port", "open"}), 0);
        EXPECT_TRUE(Until([&] { return StateText() == "Idle"; })) << StateText();

        // A full training: the states on the way, then the connect timer counting.
        ASSERT_EQ(Line({"dial"}), 0);
        std::vector<std::string> seen;
        EXPECT_TRUE(Until([&] {
            if (seen.empty() || seen.back() != StateText())
                seen.push_back(StateText());
            return StateText() == "Connected";
        }));
        for (const char *state : {"Originate", "V8Bis HandShake", "Training", "Connected"})
            EXPECT_NE(std::find(seen.begin(), seen.end(), state), seen.end()) << state;
        const HWND timer = PageItem(QuickConnectPage(), IDC_TIMER_TEXT);
        EXPECT_TRUE(Until([&] { return Text(timer) != "00:00"; }));
        const std::string earlier = Text(timer);
        EXPECT_TRUE(Until([&] { return Text(timer) != earlier; })) << "the timer counts";
        EXPECT_TRUE(clickButton(PageItem(QuickConnectPage(), IDC_RESET)));
        EXPECT_EQ(Text(timer), "00:00");

        // The training stored a profile: red from its second tick, green curves piling up.
        EXPECT_TRUE(Until([&] { return PlotPixels(0xFF0000) > 50; })) << "the stored profile in red";
        EXPECT_TRUE(Until([&] { return PlotPixels(0x00FF00) > 50; })) << "the live line in green";
        // The profile of a telephone line: the voice band well above the noise floor beyond it.
        EXPECT_LT(TopRow(0xFF0000, 10, 90) + 20, TopRow(0xFF0000, 200, 280));

        // Hanging up clears the plot; only the profile comes back, there are no live samples.
        ASSERT_EQ(Line({"hangup"}), 0);
        EXPECT_TRUE(Until([&] { return StateText() == "Idle"; }));
        Tick(1000);
        EXPECT_EQ(PlotPixels(0x00FF00), 0);
        EXPECT_GT(PlotPixels(0xFF0000), 50);

        // Cleared at once while the port is open.
        boxes.clear();
        EXPECT_TRUE(clickButton(PageItem(QuickConnectPage(), IDC_CLEAR_PROFILE)));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"QC Profile succesfully deleted"});
        EXPECT_EQ(LineSays({"profile", "show"}), "no quick-connect profile stored\n");

        // With the port closed the clearing waits for it, and the port opening carries it out.
        ASSERT_EQ(Line({"port", "close"}), 0);
        EXPECT_TRUE(Until([&] { return StateText() == "Port Closed"; }));
        boxes.clear();
        EXPECT_TRUE(clickButton(PageItem(QuickConnectPage(), IDC_CLEAR_PROFILE)));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Your request will be performed when the port is opened"});
        boxes.clear();
        ASSERT_EQ(Line({"port", "open"}), 0);
        EXPECT_TRUE(Until([&] { return !boxes.empty(); }));
        EXPECT_EQ(Boxes(), std::vector<std::string>{"QC Profile succesfully deleted"});
    });
}

} // namespace
