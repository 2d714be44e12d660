// Dialog data exchange and validation: moving values between controls and members, with the
// framework's own messages when a value is not acceptable.
#pragma once

#include "cwnd.h"

#include <functional>
#include <vector>

class CDataExchange {
public:
    CDataExchange(CWnd *pDlgWnd, BOOL bSaveAndValidate) : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}
    BOOL m_bSaveAndValidate;
    CWnd *m_pDlgWnd;

    HWND PrepareCtrl(int nIDC);
    HWND PrepareEditCtrl(int nIDC);
    // Ends the exchange as failed: the members it wrote get their values back, and an edit that
    // was checked last gets the focus with its text selected. UpdateData then returns FALSE.
    [[noreturn]] void Fail();

    // Called by an exchange from the controls before it writes a member, so that a failed
    // exchange changes no member: a value the validation refuses never stays behind (a dialog
    // cancelled after a refused OK keeps what it was given).
    template <class T> void KeepForFailure(T &member)
    {
        m_restore.push_back([&member, previous = member] { member = previous; });
    }

    HWND LastControl() const { return m_hWndLastControl; }

    struct Failure {};

private:
    HWND m_hWndLastControl = 0;
    BOOL m_bEditLastControl = FALSE;
    std::vector<std::function<void()>> m_restore;
};

void DDX_Control(CDataExchange *pDX, int nIDC, CWnd &rControl);
void DDX_Text(CDataExchange *pDX, int nIDC, CString &value);
void DDX_Text(CDataExchange *pDX, int nIDC, UINT &value);
void DDV_MaxChars(CDataExchange *pDX, const CString &value, int nChars);
void DDV_MinMaxUInt(CDataExchange *pDX, UINT value, UINT minVal, UINT maxVal);
