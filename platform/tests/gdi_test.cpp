// Drawing: device contexts and drawing objects as handles with their own state, what they draw
// shown on the control and kept there, and the colours a static asks its parent for.
#include "afxwin.h"
#include "modal_driver.h"
#include "seams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace v92::platform::testing;

namespace {

constexpr int IDD_CANVAS = 9030;
constexpr int IDC_CANVAS = 50;
constexpr int IDC_LABEL = 51;

// A dialog with a bordered black rectangle to draw into and a label whose colours it chooses.
class CanvasDlg : public CDialog {
public:
    // Registered in the constructor, before the fixture's Create looks it up; the canvas's
    // SS_BLACKRECT fill is the black the pixel checks expect where nothing was drawn.
    CanvasDlg() : CDialog(IDD_CANVAS)
    {
        v92::platform::registerDialog(
            {IDD_CANVAS, 0, 0, 120, 80, "Canvas", "MS Sans Serif", 8, WS_POPUP | WS_CAPTION, 0, 0,
                {
                    {IDC_CANVAS, WC_STATIC, "", 4, 4, 60, 40, SS_BLACKRECT | WS_BORDER | SS_SUNKEN,
                        WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
                    {IDC_LABEL, WC_STATIC, "Label", 70, 4, 40, 20, SS_CENTER | SS_CENTERIMAGE},
                }});
    }
    // Empty until a test creates it; while empty, OnCtlColor answers with CWnd's default colours.
    CBrush m_brushBlue;
    UINT m_nAsked = 0;
    HWND m_hAskedFor = 0;

    // Called through ON_WM_CTLCOLOR; both controls are statics, so every request must be
    // CTLCOLOR_STATIC. Once the blue brush exists it sets yellow text and returns that brush to
    // fill the control.
    HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor)
    {
        ++m_nAsked;
        m_hAskedFor = pWnd->m_hWnd;
        EXPECT_EQ(nCtlColor, CTLCOLOR_STATIC);
        if (m_brushBlue.m_hObject == 0)
            return CWnd::OnCtlColor(pDC, pWnd, nCtlColor);
        pDC->SetTextColor(RGB(255, 255, 0));
        return m_brushBlue;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CanvasDlg, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

class GdiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dlg.Create(IDD_CANVAS));
        // Shown before each test, so the controls are on screen before any pixel is read.
        dlg.ShowWindow(SW_SHOWNORMAL);
        canvas = ::GetDlgItem(dlg.m_hWnd, IDC_CANVAS);
    }
    CanvasDlg dlg;
    HWND canvas = 0;
};

TEST_F(GdiTest, TheClientAreaIsInsideTheBorderAndDrawingStartsAtItsCorner)
{
    RECT window{}, client{};
    ::GetWindowRect(canvas, &window);
    ::GetClientRect(canvas, &client);
    // 60 dialog units times 6 / 4 give 90 pixels; the border and edges take some of them, leaving
    // a client area still wider than 80.
    EXPECT_EQ(window.right - window.left, 90) << "60 dialog units, border included";
    EXPECT_EQ(client.left, 0);
    EXPECT_LT(client.right, window.right - window.left) << "the border lies outside the client area";
    EXPECT_GT(client.right, 80);

    const HDC dc = ::GetDC(canvas);
    ::SetBkColor(dc, RGB(255, 255, 255));
    const RECT corner{0, 0, 1, 1};
    ::ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &corner, nullptr, 0, nullptr);
    ::ReleaseDC(canvas, dc);
    EXPECT_EQ(shownPixel(canvas, 0, 0), 0xFFFFFFu) << "the client area's first pixel";
    EXPECT_EQ(shownPixel(canvas, 1, 0), 0x000000u);
}

TEST_F(GdiTest, TwoContextsOfOneControlKeepTheirOwnPensAndPositions)
{
    // Two GetDC calls on one control give distinct contexts, each with its own selected pen and
    // current position.
    const HDC first = ::GetDC(canvas);
    const HDC second = ::GetDC(canvas);
    ASSERT_NE(first, second);
    const HPEN red = ::CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    const HPEN green = ::CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    const HGDIOBJ stock = ::SelectObject(first, red);
    EXPECT_EQ(stock, ::GetStockObject(BLACK_PEN)) << "a new context holds the stock pen";
    EXPECT_EQ(::SelectObject(second, green), stock);
    ::MoveToEx(first, 10, 5, nullptr);
    ::MoveToEx(second, 10, 20, nullptr);
    ::LineTo(first, 30, 5);
    ::LineTo(second, 30, 20);
    EXPECT_EQ(shownPixel(canvas, 20, 5), 0xFF0000u);
    EXPECT_EQ(shownPixel(canvas, 20, 20), 0x00FF00u);
    POINT where{};
    ::MoveToEx(first, 0, 0, &where);
    EXPECT_EQ(where.x, 30);
    EXPECT_EQ(where.y, 5);
    EXPECT_EQ(::SelectObject(first, stock), red) << "selecting gives back the one replaced";
    EXPECT_EQ(::ReleaseDC(canvas, first), 1);
    EXPECT_EQ(::ReleaseDC(canvas, first), 0) << "released once";
    ::ReleaseDC(canvas, second);
    EXPECT_TRUE(::DeleteObject(red));
    EXPECT_FALSE(::DeleteObject(red));
    EXPECT_TRUE(::DeleteObject(::GetStockObject(BLACK_PEN))) << "a stock object is never really deleted";
    EXPECT_NE(::GetObjectType(::GetStockObject(BLACK_PEN)), 0u);
    ::DeleteObject(green);

    // What was drawn stays on the control while nothing repaints it; a repaint (the window hidden
    // and shown again) shows the control as it paints itself, its black, until the next drawing.
    processPending();
    EXPECT_EQ(shownPixel(canvas, 20, 5), 0xFF0000u);
    ::ShowWindow(dlg.m_hWnd, SW_HIDE);
    ::ShowWindow(dlg.m_hWnd, SW_SHOWNORMAL);
    EXPECT_EQ(shownPixel(canvas, 20, 5), 0x000000u);
    EXPECT_EQ(shownPixel(canvas, 20, 20), 0x000000u);
    const HDC again = ::GetDC(canvas);
    const RECT dot{3, 3, 4, 4};
    ::SetBkColor(again, RGB(0, 0, 255));
    ::ExtTextOutA(again, 0, 0, ETO_OPAQUE, &dot, nullptr, 0, nullptr);
    ::ReleaseDC(canvas, again);
    EXPECT_EQ(shownPixel(canvas, 3, 3), 0x0000FFu) << "drawn again from there";
    EXPECT_EQ(shownPixel(canvas, 20, 5), 0x000000u);
}

TEST_F(GdiTest, TheFrameworkSelectsAndFillsThroughItsObjects)
{
    // CWnd::FromHandle wraps the canvas so the framework's CDC can be used on it; the CDC goes
    // back through ReleaseDC on the same wrapper.
    CDC *dc = CWnd::FromHandle(canvas)->GetDC();
    ASSERT_NE(dc, nullptr);
    CPen blue(PS_SOLID, 1, RGB(0, 0, 255));
    CPen *old = dc->SelectObject(&blue);
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->m_hObject, ::GetStockObject(BLACK_PEN)) << "a temporary object for the stock pen";
    EXPECT_EQ(dc->SelectObject(old), &blue) << "the program's own object comes back";
    // The rectangle at 2,2 with width and height 4 covers x and y from 2 to 5, so 3,3 is inside.
    dc->FillSolidRect(2, 2, 4, 4, RGB(1, 2, 3));
    CWnd::FromHandle(canvas)->ReleaseDC(dc);
    EXPECT_EQ(shownPixel(canvas, 3, 3), 0x010203u);
}

TEST_F(GdiTest, AStaticAsksItsParentForItsColoursEachTimeItPaints)
{
    const HWND label = ::GetDlgItem(dlg.m_hWnd, IDC_LABEL);
    RECT rc{};
    ::GetClientRect(label, &rc);
    // Read while the brush is still empty, so in the default colours; the later blue at the same
    // pixel shows the parent is asked again when the label paints.
    const uint32_t standard = shownPixel(label, 1, 1);
    EXPECT_GT(dlg.m_nAsked, 0u);
    EXPECT_EQ(dlg.m_hAskedFor, label);
    dlg.m_brushBlue.CreateSolidBrush(RGB(0, 0, 255));
    EXPECT_EQ(shownPixel(label, 1, 1), 0x0000FFu) << "the brush it returned fills it";
    bool yellow = false;
    // The text is centred vertically by SS_CENTERIMAGE, so the middle row is scanned for a yellow
    // pixel.
    for (int x = 0; x < rc.right && !yellow; ++x)
        yellow = shownPixel(label, x, rc.bottom / 2) == 0xFFFF00u;
    EXPECT_TRUE(yellow) << "the text in the context's text colour";
    EXPECT_NE(standard, 0x0000FFu);
}

TEST_F(GdiTest, AFontSetOnAControlIsItsFontFromThen)
{
    LOGFONT lf{};
    // A positive lfHeight asks for a cell height in pixels, here 30.
    lf.lfHeight = 30;
    std::strcpy(lf.lfFaceName, "Small Fonts");
    CFont font;
    ASSERT_TRUE(font.CreateFontIndirect(&lf));
    const HWND label = ::GetDlgItem(dlg.m_hWnd, IDC_LABEL);
    // TRUE asks for a redraw, so the shown text uses the new font straight away.
    CWnd::FromHandle(label)->SetFont(&font, TRUE);
    EXPECT_EQ(static_cast<HFONT>(::SendMessage(label, WM_GETFONT, 0, 0)), static_cast<HFONT>(font));
    EXPECT_GT(shownFontPixelSize(label), 20) << "a cell of 30 pixels";
    EXPECT_LE(shownFontPixelSize(label), 30);
}

TEST_F(GdiTest, FromAnotherThreadWindowsAndContextsAreNotReached)
{
    // Both start at values the calls return only on success, so the checks show the calls did run
    // and fail.
    BOOL shown = TRUE;
    HDC dc = 1;
    std::thread other([&] {
        shown = ::ShowWindow(canvas, SW_HIDE);
        dc = ::GetDC(canvas);
    });
    other.join();
    EXPECT_FALSE(shown);
    EXPECT_EQ(dc, 0u);
    EXPECT_TRUE(::IsWindowVisible(canvas));
}

} // namespace
