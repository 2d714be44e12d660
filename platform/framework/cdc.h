// Device contexts of the framework.
#pragma once

#include "cwnd.h"

class CDC {
public:
    HDC m_hDC = 0;
    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }
};

// The context of one WM_PAINT: BeginPaint when made, EndPaint when it goes.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd *pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
    ~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
    CPaintDC(const CPaintDC &) = delete;
    CPaintDC &operator=(const CPaintDC &) = delete;
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};
