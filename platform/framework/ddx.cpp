/*
 * Moves values between a dialog's controls and its members and checks them, in the direction
 * m_bSaveAndValidate picks. Each DDX function first prepares its control, which records it as the
 * last control for a following DDV call and for Fail. When saving, each member is recorded with
 * KeepForFailure before it is written, so Fail can put all of them back, newest first, before
 * throwing Failure. A DDV call therefore belongs right after the DDX of the same control.
 */
#include "ddx.h"
#include "controls.h"
#include "cwinapp.h"

#include <cctype>
#include <cstdlib>
#include <string>

namespace {
// The framework's prompts; %1 and %2 are filled in as its message formatter does.
constexpr const char *PARSE_UINT = "Please enter a positive integer.";
constexpr const char *PARSE_INT_RANGE = "Please enter an integer between %1 and %2.";
constexpr const char *PARSE_STRING_SIZE = "Please enter no more than %1 characters.";

// Replaces the first %1 with one, then the first %2 with two.
std::string fillIn(std::string text, const std::string &one, const std::string &two = {})
{
    for (auto [mark, value] : {std::pair<std::string, std::string>{"%1", one}, {"%2", two}})
        if (auto pos = text.find(mark); pos != std::string::npos)
            text.replace(pos, 2, value);
    return text;
}
} // namespace

HWND CDataExchange::PrepareCtrl(int nIDC)
{
    const HWND h = ::GetDlgItem(m_pDlgWnd->m_hWnd, nIDC);
    m_hWndLastControl = h;
    m_bEditLastControl = FALSE;
    return h;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC)
{
    const HWND h = PrepareCtrl(nIDC);
    m_bEditLastControl = TRUE;
    return h;
}

void CDataExchange::Fail()
{
    // Newest first, so a member kept twice ends with its value from before the exchange.
    for (auto it = m_restore.rbegin(); it != m_restore.rend(); ++it)
        (*it)();
    m_restore.clear();
    // Only an edit gets the focus back; EM_SETSEL with 0 and -1 selects all of its text.
    if (m_bSaveAndValidate && m_hWndLastControl != 0 && m_bEditLastControl) {
        ::SetFocus(m_hWndLastControl);
        ::SendMessage(m_hWndLastControl, EM_SETSEL, 0, -1);
    }
    throw Failure{};
}

void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl)
{
    // A control that already has a window is left as it is, so repeated exchanges subclass it only
    // once.
    if (rControl.m_hWnd == 0)
        rControl.SubclassDlgItem(static_cast<UINT>(nIDC), pDX->m_pDlgWnd);
}

void DDX_Text(CDataExchange *pDX, int nIDC, CString &value)
{
    const HWND h = pDX->PrepareEditCtrl(nIDC);
    if (pDX->m_bSaveAndValidate) {
        pDX->KeepForFailure(value);
        CWnd::FromHandle(h)->GetWindowText(value);
    } else {
        ::SetWindowTextA(h, value);
    }
}

void DDX_Text(CDataExchange *pDX, int nIDC, UINT &value)
{
    const HWND h = pDX->PrepareEditCtrl(nIDC);
    if (!pDX->m_bSaveAndValidate) {
        ::SetWindowTextA(h, std::to_string(value).c_str());
        return;
    }
    CString text;
    CWnd::FromHandle(h)->GetWindowText(text);
    // An unsigned decimal number, blanks around it allowed, that fits in 32 bits.
    std::string s = text.str();
    const auto first = s.find_first_not_of(" \t");
    const auto last = s.find_last_not_of(" \t");
    s = first == std::string::npos ? "" : s.substr(first, last - first + 1);
    // Ten digits is the length of the largest 32-bit value, 4294967295, and it also keeps strtoull
    // from overflowing; a sign, an inner blank or an eleventh digit fails here, while "4294967296"
    // passes here but fails the check below.
    bool ok = !s.empty() && s.size() <= 10;
    for (char c : s)
        ok = ok && std::isdigit(static_cast<unsigned char>(c));
    const unsigned long long parsed = ok ? std::strtoull(s.c_str(), nullptr, 10) : 0;
    if (!ok || parsed > 0xFFFFFFFFull) {
        AfxMessageBox(PARSE_UINT, MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    pDX->KeepForFailure(value);
    value = static_cast<UINT>(parsed);
}

void DDV_MaxChars(CDataExchange *pDX, const CString &value, int nChars)
{
    if (pDX->m_bSaveAndValidate) {
        if (value.GetLength() > nChars) {
            AfxMessageBox(fillIn(PARSE_STRING_SIZE, std::to_string(nChars)).c_str(), MB_ICONEXCLAMATION);
            pDX->Fail();
        }
    } else if (pDX->LastControl() != 0) {
        // Going to the controls, an edit learns its limit (other controls ignore it).
        ::SendMessage(pDX->LastControl(), EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0);
    }
}

void DDV_MinMaxUInt(CDataExchange *pDX, UINT value, UINT minVal, UINT maxVal)
{
    // Both bounds are inclusive.
    if (pDX->m_bSaveAndValidate && (value < minVal || value > maxVal)) {
        AfxMessageBox(
            fillIn(PARSE_INT_RANGE, std::to_string(minVal), std::to_string(maxVal)).c_str(), MB_ICONEXCLAMATION);
        pDX->Fail();
    }
}
