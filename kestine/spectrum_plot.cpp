// The Quick Connect page's plot: the stored quick-connect profile in red against the live line in
// green, twenty times a second, each turned into whole decibels by the spectrum transform and drawn
// as a polyline straight onto the plot area. Green curves pile up until the plot is erased.
#include "lorvex_codes.h"
#include "quick_connect_page.h"
#include "spectrum.h"

#include <algorithm>
#include <cstring>

using namespace v92::lorvex::code;

namespace {

// The stored profile: the seven registry values laid end to end.
constexpr DWORD kProfileBlockSize = 3134;
constexpr DWORD kProfileValueSize = 512;
constexpr size_t kProfileOffset = 1587; // 128 little-endian samples from here, at an odd offset
constexpr int32_t kProfileSamples = 128;

// The pixels between two points of a curve of `count` values on a plot `width` pixels wide: the
// division in double precision, doubled, kept as a single-precision float.
float StepFor(int32_t width, int32_t count)
{
    return static_cast<float>(2.0 * (static_cast<double>(width - 2) / static_cast<double>(count)));
}

int32_t LittleEndian32(const unsigned char *p)
{
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
        (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

} // namespace

void CQuickConnectPage::DrawSpectrum()
{
    if (m_hModem == 0)
        return;
    CDC *pDC = m_plotArea.GetDC();
    if (pDC == nullptr)
        return;
    CPen penBlack(PS_SOLID, 2, RGB(0, 0, 0));
    CPen penRed(PS_SOLID, 2, RGB(255, 0, 0));
    CPen penGreen(PS_SOLID, 1, RGB(0, 255, 0));
    CPen *pOldPen = pDC->SelectObject(&penBlack);

    RECT rcWindow{};
    m_plotArea.GetWindowRect(&rcWindow);
    const int32_t width = rcWindow.right - rcWindow.left;

    int32_t buffer[kSpectrumCapacity];
    int32_t count = 0;
    if (ReadStoredProfile(buffer, count) == 1) {
        // The modem has just become idle: the plot starts over.
        if (m_nState == kIdle && m_nPrevState != kIdle)
            ErasePlot();
        ComputeSpectrum(buffer, kProfileSamples);
        const float step = StepFor(width, kProfileSamples);
        const int32_t n = count / 2;
        if (m_nProfileCount <= 0)
            DrawSpectrumCurve(pDC, buffer, n, step); // in the black pen: it shows from the next tick
        else
            RedrawProfileCurve(pDC, &penRed, &penBlack, buffer, m_profileCurve, n, step);
        std::memcpy(m_profileCurve, buffer, sizeof(int32_t) * static_cast<size_t>(n));
        m_nProfileCount = count;
    } else if (m_nProfileCount > 0 && m_bNoStoredProfile) {
        // The stored profile is gone (cleared outside the console): its curve goes with it, under the
        // black pen, and the next profile is drawn as a first one. A read that failed for a moment (a
        // store another program holds) says nothing of the profile: its curve stays.
        DrawSpectrumCurve(pDC, m_profileCurve, m_nProfileCount / 2, StepFor(width, kProfileSamples));
        m_nProfileCount = 0;
    }

    // The live samples: never more than the buffer holds, whatever length the library reports.
    const int32_t source = kSamplesLine;
    MODEM_OUT_DESC out{buffer};
    uint32_t outLength = 0;
    if (ModemMonitor(m_hModem, kMonLineSamples, &source, sizeof source, &out, 804, &outLength) != 0) {
        const auto live = static_cast<int32_t>(std::min<uint32_t>(outLength / 4, kSpectrumCapacity));
        ComputeSpectrum(buffer, live);
        pDC->SelectObject(&penGreen);
        const int32_t n = live / 2;
        if (n != 0)
            DrawSpectrumCurve(pDC, buffer, n, StepFor(width, live));
    }

    pDC->SelectObject(pOldPen);
    m_plotArea.ReleaseDC(pDC);
}

void CQuickConnectPage::ErasePlot()
{
    CDC *pDC = m_plotArea.GetDC();
    if (pDC == nullptr)
        return;
    RECT rc{};
    m_plotArea.GetClientRect(&rc);
    pDC->FillSolidRect(&rc, RGB(0, 0, 0));
    m_plotArea.ReleaseDC(pDC);
}

int32_t CQuickConnectPage::ReadStoredProfile(int32_t *buffer, int32_t &count)
{
    unsigned char block[kProfileBlockSize];
    DWORD position = 0;
    DWORD remaining = kProfileBlockSize;
    char name[] = "FAST_CONN_PARAMSX";
    for (char k = 0; k < 7; ++k) {
        name[sizeof name - 2] = static_cast<char>('0' + k);
        const DWORD request = std::min(remaining, kProfileValueSize);
        DWORD size = request;
        DWORD type = 0;
        // A value longer than asked for fails the query, a shorter one fails the read: only values of
        // exactly the profile's sizes make a profile.
        const LONG rc = RegQueryValueExA(m_hV92Key, name, nullptr, &type, block + position, &size);
        if (rc != ERROR_SUCCESS || size < request) {
            m_bNoStoredProfile = rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA || rc == ERROR_FILE_NOT_FOUND;
            count = 0;
            buffer[0] = 0;
            return 0;
        }
        position += size;
        remaining -= size;
    }
    for (int32_t i = 0; i < kProfileSamples; ++i)
        buffer[i] = LittleEndian32(block + kProfileOffset + 4 * static_cast<size_t>(i));
    m_bNoStoredProfile = FALSE;
    count = kProfileSamples;
    return 1;
}

void CQuickConnectPage::DrawSpectrumCurve(CDC *pDC, const int32_t *values, int32_t n, float step)
{
    float x = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t y = 408 - 2 * values[i];
        const int p = static_cast<int>(x);
        if (i == 0)
            pDC->MoveTo(p, y);
        pDC->LineTo(p, y);
        x = x + step;
    }
}

void CQuickConnectPage::RedrawProfileCurve(
    CDC *pDC, CPen *pDrawPen, CPen *pErasePen, const int32_t *current, const int32_t *previous, int32_t n, float step)
{
    CPen *pOldPen = pDC->SelectObject(pDrawPen);
    if (std::memcmp(current, previous, sizeof(int32_t) * static_cast<size_t>(n)) != 0) {
        pDC->SelectObject(pErasePen);
        DrawSpectrumCurve(pDC, previous, n, step);
        pDC->SelectObject(pDrawPen);
    }
    DrawSpectrumCurve(pDC, current, n, step);
    pDC->SelectObject(pOldPen);
}
