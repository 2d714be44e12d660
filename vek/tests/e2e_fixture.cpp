/*
 * Gives each end-to-end test a modem service and small helpers that read and press a dialog's
 * controls and count matches. SetUp builds the service after the base seams, and TearDown drops it
 * before them.
 */
#include "e2e_fixture.h"

#include <algorithm>

using namespace v92::platform::testing;

void VekWithService::SetUp()
{
    VekSeams::SetUp();
    // The service's waits pump the window thread for up to 10000 ms instead of blocking it.
    service = std::make_unique<v92::lorvex::proc::TestService>(
        name_, [](const std::function<bool()> &condition) { return pumpUntil(condition, 10000); });
}

void VekWithService::TearDown()
{
    service.reset();
    VekSeams::TearDown();
}

std::string DialogView::text(int id) const
{
    char buffer[300] = {};
    ::GetWindowTextA(::GetDlgItem(hwnd, id), buffer, sizeof buffer);
    return buffer;
}

bool DialogView::enabled(int id) const { return ::IsWindowEnabled(::GetDlgItem(hwnd, id)) != FALSE; }

void DialogView::click(int id) const
{
    ::SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

size_t Count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search resumes past each match, so overlaps count once: "aaa" holds "aa" once.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

size_t Count(const std::vector<std::string> &lines, const std::string &what)
{
    // Counts only whole lines equal to what, unlike the substring count above.
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), what));
}
