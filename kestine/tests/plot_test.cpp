// The plot, pixel by pixel as a person sees it: the stored profile in black on its first tick and
// red after, the live line in green, where each point lands, and what a tick costs.
#include "allocation_count.h"
#include "fixture.h"
#include "registry.h"
#include "spectrum.h"

#include <sqlite3.h>

#include <cmath>
#include <functional>
#include <numeric>

using namespace v92::platform::testing;

namespace {

constexpr uint32_t RED = 0xFF0000, GREEN = 0x00FF00, BLACK = 0x000000;

// Samples whose spectrum is flat: a single impulse gives the same decibels in every bin.
std::vector<int32_t> Impulse(int32_t height, size_t count = 128)
{
    std::vector<int32_t> samples(count, 0);
    samples[0] = height;
    return samples;
}

// The decibel value of an impulse of this height, as the transform computes it.
int32_t DecibelsOf(int32_t height)
{
    InitFftTables();
    std::vector<int32_t> v = Impulse(height);
    ComputeSpectrum(v.data(), 128);
    return v[0];
}

class PlotTest : public KestineTest {
protected:
    HWND Plot() const { return QuickConnectPage()->m_plotArea.m_hWnd; }
    uint32_t At(int x, int y) const { return shownPixel(Plot(), x, y); }
    int Count(uint32_t rgb, int row) const
    {
        RECT rc{};
        ::GetClientRect(Plot(), &rc);
        int n = 0;
        for (int x = 0; x < rc.right; ++x)
            n += At(x, row) == rgb ? 1 : 0;
        return n;
    }
    // Pixels of a row that a pen drew in this colour (what the plot's own black background shows
    // is not among them).
    int Drawn(uint32_t rgb, int row) const
    {
        RECT rc{};
        ::GetClientRect(Plot(), &rc);
        int n = 0;
        for (int x = 0; x < rc.right; ++x)
            n += drawnPixel(Plot(), x, row) == (0xFF000000u | rgb) ? 1 : 0;
        return n;
    }
    // The last column of a curve of `points` points `step` apart: the one-pixel pen leaves out the
    // last point itself.
    static int LastColumn(int points, float step)
    {
        float x = 0;
        for (int i = 1; i < points; ++i)
            x = x + step;
        return static_cast<int>(x) - 1;
    }
    // Columns where a row holds the colour.
    std::vector<int> Columns(uint32_t rgb, int row) const
    {
        RECT rc{};
        ::GetClientRect(Plot(), &rc);
        std::vector<int> xs;
        for (int x = 0; x < rc.right; ++x)
            if (At(x, row) == rgb)
                xs.push_back(x);
        return xs;
    }
};

TEST_F(PlotTest, TheFirstTickDrawsTheProfileInBlackAndTheSecondInRed)
{
    ASSERT_EQ(DecibelsOf(1000), 60) << "an impulse of 1000: 60 dB in every bin";
    // A taller impulse lands inside the 117-pixel plot: 408 - 2 dB must be a row of it.
    StoreProfile(Impulse(1 << 30));
    const int row = 408 - 2 * DecibelsOf(1 << 30);
    ASSERT_GE(row, 0);
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(50);
        EXPECT_EQ(Count(RED, row), 0) << "nothing red on the first tick";
        EXPECT_GT(Drawn(BLACK, row), 250) << "drawn in the black pen, so not seen on black";
        EXPECT_EQ(QuickConnectPage()->m_nProfileCount, 128);
        Tick(50);
        EXPECT_GT(Count(RED, row), 250) << "the second tick draws it red";
    });
}

TEST_F(PlotTest, ProfilePointsLieWhereTheStepPutsThemAndTheValueSetsTheRow)
{
    // A profile whose bins alternate: point i of 64 at x = trunc(i * 4.5625), y = 408 - 2 * value.
    std::vector<int32_t> samples = Impulse(1 << 28);
    StoreProfile(samples);
    const int32_t db = DecibelsOf(1 << 28);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        RECT window{};
        page->m_plotArea.GetWindowRect(&window);
        ASSERT_EQ(window.right - window.left, 294) << "196 dialog units";
        Tick(100);
        const int row = 408 - 2 * db;
        const auto xs = Columns(RED, row);
        ASSERT_FALSE(xs.empty());
        // A flat curve is one line from the first point to the last; its ends are the points'.
        EXPECT_EQ(xs.front(), 0);
        EXPECT_EQ(xs.back(), 287);
    });
}

TEST_F(PlotTest, TheStepPutsTheSixtyFourPointsAtTruncatedMultiples)
{
    // Each point alone: a curve that jumps between two rows at every point shows its columns.
    std::vector<int32_t> values(64);
    for (int i = 0; i < 64; ++i)
        values[static_cast<size_t>(i)] = i % 2 == 0 ? 204 : 144;
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        CDC *dc = page->m_plotArea.GetDC();
        CPen red(PS_SOLID, 1, RGB(255, 0, 0));
        CPen *old = dc->SelectObject(&red);
        const float step = static_cast<float>(2.0 * (294.0 - 2.0) / 128.0);
        EXPECT_FLOAT_EQ(step, 4.5625f);
        page->DrawSpectrumCurve(dc, values.data(), 64, step);
        dc->SelectObject(old);
        page->m_plotArea.ReleaseDC(dc);
        // 204 dB lies on the top row, 144 dB at y = 120 (below the plot's 117 rows: clipped).
        const std::vector<int> top = Columns(RED, 0);
        ASSERT_GE(top.size(), 4u);
        EXPECT_EQ(top[0], 0);
        for (int i : {2, 4, 6}) {
            const int x = static_cast<int>(static_cast<float>(i) * step);
            EXPECT_NE(std::find(top.begin(), top.end(), x), top.end()) << "point " << i << " at " << x;
        }
        EXPECT_EQ(static_cast<int>(1 * step), 4);
        EXPECT_EQ(static_cast<int>(2 * step), 9);
        EXPECT_EQ(static_cast<int>(3 * step), 13);
        EXPECT_EQ(static_cast<int>(4 * step), 18);
    });
}

TEST_F(PlotTest, AnUnchangedProfileIsRedrawnInPlaceAndAChangedOneOverdrawnInBlackFirst)
{
    StoreProfile(Impulse(1 << 30));
    const int oldRow = 408 - 2 * DecibelsOf(1 << 30);
    const int newRow = 408 - 2 * DecibelsOf(1 << 29);
    ASSERT_NE(oldRow, newRow);
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(100);
        const int redBefore = Count(RED, oldRow);
        Tick(50);
        EXPECT_EQ(Count(RED, oldRow), redBefore) << "in place: nothing erased";
        StoreProfile(Impulse(1 << 29));
        Tick(50);
        EXPECT_EQ(Count(RED, oldRow), 0) << "the old curve went under the black pen";
        EXPECT_GT(Count(RED, newRow), 250) << "and the new one is red on the same tick";
    });
}

// Another program's hold on the store: in a rollback journal (a tool may put the store back into
// one while nobody has it open), its exclusive lock keeps readers out, and a read fails at once.
sqlite3 *g_locker = nullptr;

void UseRollbackJournal(const std::string &store)
{
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void Lock(const std::string &store)
{
    ASSERT_EQ(sqlite3_open(store.c_str(), &g_locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(g_locker, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
}

void Unlock()
{
    sqlite3_exec(g_locker, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(g_locker);
    g_locker = nullptr;
}

struct ProfileLossCase {
    const char *name;
    bool locked; // another program holds the store's lock, else the store loses the profile
    std::function<void()> loseProfile;
};

class ProfileLossTest : public PlotTest, public ::testing::WithParamInterface<ProfileLossCase> {};

// Only a store that says there is no profile takes the red curve away (cleared elsewhere, or left
// with values of other sizes); a read that fails for a moment (another program holds the store's
// lock) keeps it, and once the store reads again the curve goes on in red.
TEST_P(ProfileLossTest, OnlyAProfileThatIsGoneTakesItsCurveWithIt)
{
    const ProfileLossCase &c = GetParam();
    StoreProfile(Impulse(1 << 30));
    const std::string store = registryDir + "/registry.sqlite";
    if (c.locked) {
        ASSERT_NO_FATAL_FAILURE(UseRollbackJournal(store));
    }
    const int row = 408 - 2 * DecibelsOf(1 << 30);
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        Tick(100);
        ASSERT_GT(Count(RED, row), 250);
        if (c.locked) {
            ASSERT_NO_FATAL_FAILURE(Lock(store));
            Tick(50);
            int32_t samples[200] = {};
            int32_t count = 0;
            EXPECT_EQ(page->ReadStoredProfile(samples, count), 0) << "the read fails while the lock is held";
            EXPECT_FALSE(page->m_bNoStoredProfile) << "and says nothing of the profile";
            EXPECT_GT(Count(RED, row), 250) << "a read that failed keeps the curve";
            EXPECT_EQ(page->m_nProfileCount, 128);
            Unlock();
        } else {
            c.loseProfile();
            Tick(50);
            EXPECT_EQ(Count(RED, row), 0) << "no red curve for a profile that is gone";
            EXPECT_EQ(page->m_nProfileCount, 0);
            StoreProfile(Impulse(1 << 30));
            Tick(50);
            EXPECT_EQ(Count(RED, row), 0) << "back, it is drawn in black first";
        }
        Tick(50);
        EXPECT_GT(Count(RED, row), 250);
    });
}

INSTANTIATE_TEST_SUITE_P(Stores, ProfileLossTest,
    ::testing::Values(ProfileLossCase{"ClearedElsewhere", false,
                          [] {
                              HKEY key = 0;
                              ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE,
                                            "System\\CurrentControlSet\\Services\\Class\\Modem\\0000\\V92", &key),
                                  ERROR_SUCCESS);
                              EXPECT_EQ(RegDeleteValueA(key, "FAST_CONN_PARAMS3"), ERROR_SUCCESS);
                              RegCloseKey(key);
                          }},
        ProfileLossCase{"LeftWithValuesOfOtherSizes", false,
            [] {
                KestineSeams::StoreProfile(Impulse(1 << 30), {512, 512, 512, 512, 512, 512, 61});
            }},
        ProfileLossCase{"LockedByAnotherProgram", true, [] {}}),
    [](const auto &info) { return std::string(info.param.name); });

struct LiveCase {
    const char *name;
    size_t samples;
    int points;
};

class LiveCurveTest : public PlotTest, public ::testing::WithParamInterface<LiveCase> {};

TEST_P(LiveCurveTest, DrawsHalfTheSamplesAsPointsAcrossThePlot)
{
    const LiveCase &c = GetParam();
    // A rising ramp of bins shows each point on its own row: the green columns' count says how
    // many points were drawn.
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28, c.samples));
    RunConsole([&](HWND) {
        OpenQuickConnect();
        v92::fake_modem::clearCalls();
        Tick(50);
        auto queries = v92::fake_modem::calls("Monitor");
        std::erase_if(queries, [](const auto &q) { return q.code != 28; });
        ASSERT_EQ(queries.size(), 1u);
        EXPECT_TRUE(queries[0].hasIn);
        EXPECT_EQ(queries[0].in, 2);
        EXPECT_EQ(queries[0].outSize, 804u);
        const int row = 408 - 2 * DecibelsOf(1 << 28);
        const auto xs = Columns(GREEN, row);
        if (c.points == 0) {
            EXPECT_TRUE(xs.empty());
            return;
        }
        ASSERT_FALSE(xs.empty());
        EXPECT_EQ(xs.front(), 0);
        const float step = static_cast<float>(2.0 * (294.0 - 2.0) / static_cast<double>(c.samples));
        EXPECT_EQ(xs.back(), LastColumn(c.points, step)) << "the one-pixel pen leaves out the last point";
    });
}

INSTANTIATE_TEST_SUITE_P(Counts, LiveCurveTest,
    ::testing::Values(LiveCase{"Samples128", 128, 64}, LiveCase{"Samples200", 200, 100}, LiveCase{"Samples1", 1, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlotTest, ALibraryReportingMoreThanTheBufferHoldsDrawsAtMostTwoHundredSamples)
{
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28, 200));
    v92::fake_modem::reportLength(28, 4000); // a thousand samples, five times the buffer
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(50);
        const float step = static_cast<float>(2.0 * (294.0 - 2.0) / 200.0);
        EXPECT_EQ(Columns(GREEN, 408 - 2 * DecibelsOf(1 << 28)).back(), LastColumn(100, step)) << "as 200 samples";
    });
}

TEST_F(PlotTest, ALibraryLeavingTheLengthUnsetDrawsNothing)
{
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28, 200));
    v92::fake_modem::reportLength(28, std::nullopt);
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(50);
        EXPECT_TRUE(Columns(GREEN, 408 - 2 * DecibelsOf(1 << 28)).empty());
    });
}

struct ProfileSizeCase {
    const char *name;
    std::vector<DWORD> sizes;
};

class ProfileSizeTest : public PlotTest, public ::testing::WithParamInterface<ProfileSizeCase> {};

TEST_P(ProfileSizeTest, ValuesOfTheWrongSizeShowNoProfile)
{
    StoreProfile(Impulse(1 << 30), GetParam().sizes);
    RunConsole([&](HWND) {
        OpenQuickConnect();
        Tick(200);
        EXPECT_EQ(Count(RED, 408 - 2 * DecibelsOf(1 << 30)), 0);
        EXPECT_EQ(QuickConnectPage()->m_nProfileCount, 0);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProfileSizeTest,
    ::testing::Values(ProfileSizeCase{"FirstShort", {511, 512, 512, 512, 512, 512, 62}},
        ProfileSizeCase{"FirstLong", {513, 512, 512, 512, 512, 512, 62}},
        ProfileSizeCase{"LastShort", {512, 512, 512, 512, 512, 512, 61}},
        ProfileSizeCase{"LastLong", {512, 512, 512, 512, 512, 512, 63}},
        ProfileSizeCase{"LastMissing", {512, 512, 512, 512, 512, 512}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PlotTest, TheModemTurningIdleClearsThePlotForUpToASecond)
{
    StoreProfile(Impulse(1 << 30));
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28));
    v92::fake_modem::setMonitor(3001, 6);
    RunConsole([&](HWND) {
        OpenQuickConnect();
        const int liveRow = 408 - 2 * DecibelsOf(1 << 28);
        Tick(1000);
        v92::fake_modem::setMonitorSamples(28, Impulse(1 << 27));
        Tick(100);
        const int otherRow = 408 - 2 * DecibelsOf(1 << 27);
        EXPECT_GT(Count(GREEN, liveRow), 0);
        EXPECT_GT(Count(GREEN, otherRow), 0) << "green curves pile up";
        v92::fake_modem::setMonitor(3001, 1); // idle from the next one-second tick
        Tick(900);
        Tick(50); // the first tick after the change: erased, then the profile and the newest curve
        EXPECT_EQ(Count(GREEN, liveRow), 0) << "the older curves went";
        EXPECT_GT(Count(GREEN, otherRow), 0);
        EXPECT_GT(Count(RED, 408 - 2 * DecibelsOf(1 << 30)), 0);
        v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28));
        Tick(1000); // the next second: no longer erased
        v92::fake_modem::setMonitorSamples(28, Impulse(1 << 27));
        Tick(50);
        EXPECT_GT(Count(GREEN, liveRow), 0) << "piling up again";
    });
}

// Switching to the statistics tab and back repaints the plot area: black, the curves of earlier
// ticks gone; the next tick draws from there, the profile in red and the newest live curve alone.
TEST_F(PlotTest, ATabSwitchRepaintsThePlotBlackAndTheNextTickDrawsFromThere)
{
    StoreProfile(Impulse(1 << 30));
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28));
    RunConsole([&](HWND) {
        OpenQuickConnect();
        const int profileRow = 408 - 2 * DecibelsOf(1 << 30);
        const int olderRow = 408 - 2 * DecibelsOf(1 << 28);
        const int newerRow = 408 - 2 * DecibelsOf(1 << 27);
        Tick(100);
        v92::fake_modem::setMonitorSamples(28, Impulse(1 << 27));
        Tick(50);
        ASSERT_GT(Count(GREEN, olderRow), 0);
        ASSERT_GT(Count(GREEN, newerRow), 0) << "green curves piled up";
        ASSERT_GT(Count(RED, profileRow), 250);

        NextTab();
        ASSERT_EQ(ActiveTab(), 0);
        NextTab();
        ASSERT_EQ(ActiveTab(), 1);
        RECT rc{};
        ::GetClientRect(Plot(), &rc);
        EXPECT_EQ(shownPixelCount(Plot(), BLACK), rc.right * rc.bottom) << "repainted black, nothing else";

        Tick(50);
        EXPECT_GT(Count(RED, profileRow), 250) << "the profile again, in red";
        EXPECT_GT(Count(GREEN, newerRow), 0) << "the newest live curve";
        EXPECT_EQ(Count(GREEN, olderRow), 0) << "and no older one";
    });
}

TEST_F(PlotTest, AProfileTickAllocatesNothing)
{
    StoreProfile(Impulse(1 << 30));
    v92::fake_modem::setMonitorSamples(28, Impulse(1 << 28, 200));
    RunConsole([&](HWND) {
        CQuickConnectPage *page = OpenQuickConnect();
        Tick(150); // the objects and buffers every tick uses are made
        v92::fake_modem::setRecording(false);
        const long before = AllocationCount();
        page->DrawSpectrum();
        const long during = AllocationCount() - before;
        v92::fake_modem::setRecording(true);
        EXPECT_EQ(during, 0);
    });
}

} // namespace
