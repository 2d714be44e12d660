/*
 * Fixture methods for driving the console inside its own modal loop. SetUp gives each test a fresh
 * registry file through V92_REGISTRY, the manual clock, and a message-box responder that records
 * each box and answers OK; TearDown removes them. RunConsole hooks the modal loop, runs
 * InitInstance, and stores the sheet's handle, which every accessor below relies on. StoreProfile
 * writes sample words into the modem's registry values before the console is run.
 */
#include "seams_fixture.h"
#include "registry.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

CConsoleApp theApp;

using namespace v92::platform::testing;

void KestineSeams::SetUp()
{
    // A registry of the test's own, where the modem's key does not exist until a test makes it.
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // Parameterised test names contain '/', which would otherwise nest the directory.
    std::replace(name.begin(), name.end(), '/', '_');
    registryDir =
        (std::filesystem::temp_directory_path() / ("kestine-test-" + std::to_string(::getpid()) + "-" + name)).string();
    std::filesystem::create_directories(registryDir);
    ::setenv("V92_REGISTRY", (registryDir + "/registry.sqlite").c_str(), 1);
    useManualClock();
    boxSeam = std::make_unique<Scoped>(setMessageBoxResponder, [this](const MessageBoxCall &call) {
        boxes.push_back(call);
        return IDOK;
    });
}

void KestineSeams::TearDown()
{
    setModalHook({});
    boxSeam.reset();
    std::filesystem::remove_all(registryDir);
    ::unsetenv("V92_REGISTRY");
}

CQuickConnectPage *KestineSeams::OpenQuickConnect()
{
    // Ctrl+Tab cycles forward, so from tab 0 a single press reaches tab 1.
    while (ActiveTab() != 1)
        NextTab();
    return QuickConnectPage();
}

void KestineSeams::StoreProfile(const std::vector<int32_t> &samples, std::vector<DWORD> sizes, const char *instance)
{
    // Each sample is stored little-endian at byte 1587 + 4i, up to 128 samples; for example,
    // sample 1 0x01020304 becomes bytes 04 03 02 01 at 1591 to 1594.
    std::vector<unsigned char> block(3134 + 64, 0);
    for (size_t i = 0; i < samples.size() && i < 128; ++i) {
        const auto v = static_cast<uint32_t>(samples[i]);
        for (int b = 0; b < 4; ++b)
            block[1587 + 4 * i + static_cast<size_t>(b)] = static_cast<unsigned char>(v >> (8 * b));
    }
    HKEY key = 0;
    const std::string path = std::string("System\\CurrentControlSet\\Services\\Class\\Modem\\") + instance + "\\V92";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    size_t position = 0;
    char name[] = "FAST_CONN_PARAMSX";
    for (size_t k = 0; k < sizes.size(); ++k) {
        // Replaces the trailing X (sizeof counts the NUL) with k, giving FAST_CONN_PARAMS0, 1, and
        // so on.
        name[sizeof name - 2] = static_cast<char>('0' + k);
        ASSERT_EQ(
            RegSetValueExA(key, name, 0, REG_BINARY, block.data() + std::min(position, block.size() - 600), sizes[k]),
            ERROR_SUCCESS);
        position += sizes[k];
    }
    RegCloseKey(key);
}

void KestineSeams::RunConsole(const std::function<void(HWND)> &inside)
{
    bool ran = false;
    setModalHook([&](uint32_t hwnd, int) {
        ran = true;
        sheet = hwnd;
        inside(hwnd);
        // Cancel is sent only when `inside` left the sheet open and visible.
        if (::IsWindow(hwnd) && ::IsWindowVisible(hwnd))
            ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    initResult = theApp.InitInstance();
    // Cleared so later modal loops in the test run unhooked.
    setModalHook({});
    EXPECT_TRUE(ran) << "the sheet never ran";
}

CPropertySheet *KestineSeams::Sheet() const { return dynamic_cast<CPropertySheet *>(CWnd::FromHandle(sheet)); }
CV42Page *KestineSeams::V42Page() const { return dynamic_cast<CV42Page *>(Sheet()->GetPage(0)); }
CQuickConnectPage *KestineSeams::QuickConnectPage() const
{
    return dynamic_cast<CQuickConnectPage *>(Sheet()->GetPage(1));
}

HWND KestineSeams::PageItem(CPropertyPage *page, int id) const { return ::GetDlgItem(page->m_hWnd, id); }

std::string KestineSeams::Text(HWND control) const
{
    // Longer text is cut to 255 characters.
    char buffer[256] = {};
    ::GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
}

int KestineSeams::ActiveTab() const
{
    // TCM_GETCURSEL gives -1 when no tab is selected.
    return static_cast<int>(
        ::SendMessage(::GetDlgItem(sheet, static_cast<int>(AFX_IDC_TAB_CONTROL)), TCM_GETCURSEL, 0, 0));
}

void KestineSeams::NextTab() { pressKey(sheet, VK_TAB, false, true); }

void KestineSeams::Tick(int milliseconds) { advanceClock(milliseconds); }

std::vector<std::string> KestineSeams::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto &b : boxes)
        texts.push_back(b.text);
    return texts;
}
