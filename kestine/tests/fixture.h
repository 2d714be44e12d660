// The console over the fake modem: the application's InitInstance runs as the program runs it, and
// the test takes its turn inside the sheet's modal loop.
#pragma once

#include "app.h"
#include "fake_modem.h"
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

class KestineTest : public ::testing::Test {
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

    std::vector<std::string> Boxes() const;
    std::vector<v92::platform::testing::MessageBoxCall> boxes;
    HWND sheet = 0;
    BOOL initResult = TRUE;

private:
    std::unique_ptr<v92::platform::testing::Scoped> boxSeam;
};
