#include "fixture.h"

CConsoleApp theApp;

using namespace v92::platform::testing;

void KestineTest::SetUp()
{
    useManualClock();
    v92::fake_modem::reset();
    boxSeam = std::make_unique<Scoped>(setMessageBoxResponder, [this](const MessageBoxCall &call) {
        boxes.push_back(call);
        return IDOK;
    });
}

void KestineTest::TearDown()
{
    setModalHook({});
    boxSeam.reset();
}

void KestineTest::RunConsole(const std::function<void(HWND)> &inside)
{
    bool ran = false;
    setModalHook([&](uint32_t hwnd, int) {
        ran = true;
        sheet = hwnd;
        inside(hwnd);
        if (::IsWindow(hwnd) && ::IsWindowVisible(hwnd))
            ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    initResult = theApp.InitInstance();
    setModalHook({});
    EXPECT_TRUE(ran) << "the sheet never ran";
}

CPropertySheet *KestineTest::Sheet() const { return dynamic_cast<CPropertySheet *>(CWnd::FromHandle(sheet)); }
CV42Page *KestineTest::V42Page() const { return dynamic_cast<CV42Page *>(Sheet()->GetPage(0)); }
CQuickConnectPage *KestineTest::QuickConnectPage() const
{
    return dynamic_cast<CQuickConnectPage *>(Sheet()->GetPage(1));
}

HWND KestineTest::PageItem(CPropertyPage *page, int id) const { return ::GetDlgItem(page->m_hWnd, id); }

std::string KestineTest::Text(HWND control) const
{
    char buffer[256] = {};
    ::GetWindowTextA(control, buffer, sizeof buffer);
    return buffer;
}

int KestineTest::ActiveTab() const
{
    return static_cast<int>(
        ::SendMessage(::GetDlgItem(sheet, static_cast<int>(AFX_IDC_TAB_CONTROL)), TCM_GETCURSEL, 0, 0));
}

void KestineTest::NextTab() { pressKey(sheet, VK_TAB, false, true); }

void KestineTest::Tick(int milliseconds) { advanceClock(milliseconds); }

std::vector<std::string> KestineTest::Boxes() const
{
    std::vector<std::string> texts;
    for (const auto &b : boxes)
        texts.push_back(b.text);
    return texts;
}
