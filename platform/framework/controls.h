// The framework's thin control classes.
#pragma once

#include "cwnd.h"

class CButton : public CWnd {};
class CStatic : public CWnd {};
class CEdit : public CWnd {
public:
    void SetSel(int nStart, int nEnd);
    void LimitText(int nChars);
};

// Edit control messages the layer understands.
constexpr UINT EM_SETSEL = 0x00B1;
constexpr UINT EM_LIMITTEXT = 0x00C5;
