// The console as its tests see it, over whichever modem library the test links: the application's
// InitInstance runs as the program runs it, and the test takes its turn inside the sheet's modal
// loop. The clock is the manual one, message boxes are answered and recorded, and the registry is
// the test's own.
#pragma once

#include "app.h"
#include "manual_clock.h"
#include "modal_driver.h"
#include "my_property.h"
#include "quick_connect_page.h"
#include "res/resource.h"
#include "responders.h"
#include "seams.h"
#include "v42_page.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

class KestineSeams : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Runs the console; `inside` runs in the sheet's modal loop, with the sheet's window, and the
    // sheet closes with Cancel after it unless `inside` closed it.
    void RunConsole(const std::function<void(HWND sheet)> &inside);

    // In the sheet: its object, its pages, a control of a page, the tab in front.
    CPropertySheet *Sheet() const;
    CV42Page *V42Page() const;
    CQuickConnectPage *QuickConnectPage() const;
    HWND PageItem(CPropertyPage *page, int id) const;
    std::string Text(HWND control) const;
    int ActiveTab() const;
    // Selects the next tab as a user does: Ctrl+Tab.
    void NextTab();
    void Tick(int milliseconds = 1000);

    // The Quick Connect page, made by selecting its tab.
    CQuickConnectPage *OpenQuickConnect();
    // A profile in the modem's registry key: 128 samples where the console reads them, in values of
    // the sizes given (by default those of a profile).
    static void StoreProfile(const std::vector<int32_t> &samples,
        std::vector<DWORD> sizes = {512, 512, 512, 512, 512, 512, 62}, const char *instance = "0000");
    std::vector<std::string> Boxes() const;
    std::vector<v92::platform::testing::MessageBoxCall> boxes;
    HWND sheet = 0;
    BOOL initResult = TRUE;

    std::string registryDir;

private:
    std::unique_ptr<v92::platform::testing::Scoped> boxSeam;
};
