// The framework's thin control classes.
#pragma once

#include "cwnd.h"

class CButton : public CWnd {};
class CStatic : public CWnd {};
class CEdit : public CWnd {
public:
    // Both forward to the control's own window procedure; EM_SETSEL takes the start in wParam and
    // the end in lParam.
    void SetSel(int nStart, int nEnd) { SendMessage(EM_SETSEL, static_cast<WPARAM>(nStart), nEnd); }
    void LimitText(int nChars) { SendMessage(EM_LIMITTEXT, static_cast<WPARAM>(nChars), 0); }
};
