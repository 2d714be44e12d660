// Device contexts of the framework.
#pragma once

#include "cwnd.h"
#include "gdiobj.h"

struct CPoint : POINT {
    CPoint(LONG x_ = 0, LONG y_ = 0) : POINT{x_, y_} {}
};

class CDC {
public:
    CDC() = default;
    virtual ~CDC() = default;
    CDC(const CDC &) = delete;
    CDC &operator=(const CDC &) = delete;

    HDC m_hDC = 0;
    HDC GetSafeHdc() const { return m_hDC; }
    operator HDC() const { return m_hDC; }

    // Selects a drawing object and returns the one of its kind that it replaced: the program's own
    // object, or a temporary one for a stock object.
    CPen *SelectObject(CPen *pPen) { return static_cast<CPen *>(Select(pPen)); }
    CBrush *SelectObject(CBrush *pBrush) { return static_cast<CBrush *>(Select(pBrush)); }
    CFont *SelectObject(CFont *pFont) { return static_cast<CFont *>(Select(pFont)); }

    CPoint MoveTo(int x, int y);
    BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
    COLORREF SetTextColor(COLORREF crColor) { return ::SetTextColor(m_hDC, crColor); }
    COLORREF SetBkColor(COLORREF crColor) { return ::SetBkColor(m_hDC, crColor); }
    // An opaque fill of the rectangle in the colour (the background colour is set to it).
    void FillSolidRect(const RECT *lpRect, COLORREF clr);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF clr);
    BOOL DrawIcon(int x, int y, HICON hIcon) { return ::DrawIcon(m_hDC, x, y, hIcon); }

private:
    CGdiObject *Select(CGdiObject *pObject);
};

// The context of one WM_PAINT: BeginPaint when made, EndPaint when it goes.
class CPaintDC : public CDC {
public:
    explicit CPaintDC(CWnd *pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
    ~CPaintDC() override { ::EndPaint(m_hWnd, &m_ps); }
    PAINTSTRUCT m_ps{};

private:
    HWND m_hWnd;
};

// The context of a window's client area for as long as the object lives.
class CClientDC : public CDC {
public:
    explicit CClientDC(CWnd *pWnd) : m_hWnd(pWnd != nullptr ? pWnd->m_hWnd : 0) { m_hDC = ::GetDC(m_hWnd); }
    ~CClientDC() override { ::ReleaseDC(m_hWnd, m_hDC); }

private:
    HWND m_hWnd;
};
