// The drawing calls of the API: colours, pens, brushes and fonts as handles, and the lines, fills
// and colours of a device context.
#pragma once

#include "winuser.h"

using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c & 0xFF); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>((c >> 8) & 0xFF); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>((c >> 16) & 0xFF); }
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Pens.
constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Fonts.
constexpr int LF_FACESIZE = 32;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
struct LOGFONTA {
    LONG lfHeight; // > 0: the cell height in pixels; < 0: the character height; 0: a default
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
};

// Objects: made by the program, selected into device contexts, deleted by the program. A stock
// object is never deleted.
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
// A face this desktop lacks is drawn in one it has with the same shape of use: "MS Sans Serif" in
// the dialogs' face, "Small Fonts" in a condensed face with digits of one width.
HFONT CreateFontIndirectA(const LOGFONTA *lplf);
BOOL DeleteObject(HGDIOBJ ho);
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_FONT = 6;
// OBJ_PEN, OBJ_BRUSH or OBJ_FONT; 0 for a handle that names no object.
DWORD GetObjectType(HGDIOBJ h);
HGDIOBJ GetStockObject(int i);
// Selects a pen, brush or font; returns the one of that kind it replaced (0 on failure).
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);

// Lines with the selected pen, from the current position; no smoothing, as Windows draws them.
BOOL MoveToEx(HDC hdc, int x, int y, POINT *lppt);
BOOL LineTo(HDC hdc, int x, int y);

COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF GetBkColor(HDC hdc);

// Text output; with ETO_OPAQUE the rectangle is first filled with the background colour (a fill
// alone when the text is empty).
constexpr UINT ETO_OPAQUE = 0x0002;
BOOL ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT *lprect, LPCSTR lpString, UINT c, const INT *lpDx);
