// CSpinButtonCtrl: the up-down control.
#pragma once

#include "commctrl.h"
#include "cwnd.h"

// Wraps an up-down control: range and position pass through its messages, packed into and read
// back from 16-bit halves.
class CSpinButtonCtrl : public CWnd {
public:
    void SetRange(short nLower, short nUpper)
    {
        // UDM_SETRANGE takes the upper limit in the low word and the lower limit in the high word.
        SendMessage(UDM_SETRANGE, 0, MAKELONG(static_cast<WORD>(nUpper), static_cast<WORD>(nLower)));
    }
    void GetRange(int &lower, int &upper) const
    {
        const auto range = static_cast<uintptr_t>(::SendMessage(m_hWnd, UDM_GETRANGE, 0, 0));
        // Casting through int16_t restores negative limits; for example, 0xFFFF becomes -1.
        upper = static_cast<int16_t>(LOWORD(range));
        lower = static_cast<int16_t>(HIWORD(range));
    }
    int SetPos(int nPos) { return static_cast<int>(SendMessage(UDM_SETPOS, 0, MAKELONG(static_cast<WORD>(nPos), 0))); }
    int GetPos() const
    {
        return static_cast<int16_t>(LOWORD(static_cast<uintptr_t>(::SendMessage(m_hWnd, UDM_GETPOS, 0, 0))));
    }
};
