// A connect timer is fitted twenty times a second, and once it no longer fits at full size its
// fitting is decided once for all texts of its length: every timer text from 00:00 to 4294967:29,
// sampled, must come out as fitting it afresh (measuring the shaped line at every size) gives,
// pixel for pixel, at the timer's font and at widths around each size's edge.
#include "afxwin.h"
#include "dialog_font.h"
#include "gdi.h"
#include "text_fit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using v92::platform::FittedText;
using v92::platform::fitText;

// The console's timer font: "Small Fonts", 50 pixels high.
QFont TimerFont()
{
    LOGFONT lf{};
    lf.lfHeight = 50;
    std::strcpy(lf.lfFaceName, "Small Fonts");
    CFont font;
    EXPECT_TRUE(font.CreateFontIndirect(&lf));
    return v92::platform::findObject(font.m_hObject)->font;
}

// Fitting as decided afresh: the shaped line measured at full size, then at each narrower size.
FittedText FitByShaping(const QString &text, const QFont &font, int width)
{
    if (QFontMetrics(font).horizontalAdvance(text) <= width)
        return {font, text, false};
    for (int px = font.pixelSize(); px >= v92::platform::LEGIBLE_MINIMUM_PIXELS; --px) {
        const QFont narrow = v92::platform::narrowFont(font, px);
        if (QFontMetrics(narrow).horizontalAdvance(text) <= width)
            return {narrow, text, false};
    }
    const QFont smallest = v92::platform::narrowFont(font, v92::platform::LEGIBLE_MINIMUM_PIXELS);
    return {smallest, QFontMetrics(smallest).elidedText(text, Qt::ElideRight, width), true};
}

QImage Drawn(const FittedText &fitted, int width)
{
    QImage image(width + 8, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(fitted.font);
    painter.setPen(Qt::green);
    painter.drawText(image.rect(), Qt::AlignCenter, fitted.shown);
    return image;
}

// As the console writes it: seconds, then hundredths, of a count of milliseconds.
QString TimerText(uint32_t ms)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(ms / 1000), static_cast<int>((ms % 1000) / 10));
    return QString::fromLatin1(text);
}

TEST(TimerFit, EveryTimerTextFitsAsShapingItAfreshDoes)
{
    const QFont font = TimerFont();
    // Each length of the seconds (2 to 7 digits), its ends, texts of one repeated digit, and a
    // spread of values between.
    std::vector<uint32_t> times = {0, 4294967295u};
    std::mt19937 rng(26);
    for (uint32_t low = 0, high = 99999; low <= 4294967295u / 10; low = high + 1, high = high * 10 + 9) {
        const uint32_t top = std::min<uint64_t>(high, 4294967295u);
        times.insert(times.end(), {low, top, low + 990, top - 990});
        std::uniform_int_distribution<uint32_t> within(low, top);
        for (int i = 0; i < 24; ++i)
            times.push_back(within(rng));
    }
    for (uint32_t digits = 1; digits <= 9; ++digits)
        times.push_back(11111 * digits * 10); // 11:11, 22:22, ... as far as they go
    times.push_back(888888880u);
    times.push_back(1111111110u);

    // The widths: each length's edge at full size and at every fourth narrower size, a pixel
    // either side of it, and the console's own room for the timer.
    std::set<int> widths = {142};
    for (const char *longest : {"00:00", "000:00", "0000:00", "00000:00", "000000:00", "0000000:00"}) {
        const QString text = QString::fromLatin1(longest);
        std::vector<QFont> sizes = {font};
        for (int px = font.pixelSize(); px >= v92::platform::LEGIBLE_MINIMUM_PIXELS; px -= 4)
            sizes.push_back(v92::platform::narrowFont(font, px));
        for (const QFont &f : sizes) {
            const int edge = QFontMetrics(f).horizontalAdvance(text);
            widths.insert({edge - 1, edge, edge + 1});
        }
    }

    int compared = 0, narrowed = 0;
    for (const int width : widths) {
        for (const uint32_t ms : times) {
            const QString text = TimerText(ms);
            const FittedText got = fitText(text, font, width, 1000, false);
            const FittedText want = FitByShaping(text, font, width);
            const std::string where = text.toStdString() + " in " + std::to_string(width) + " px";
            ASSERT_EQ(got.font, want.font) << where << ": " << got.font.toString().toStdString() << " instead of "
                                           << want.font.toString().toStdString();
            ASSERT_EQ(got.shown, want.shown) << where;
            ASSERT_EQ(got.elided, want.elided) << where;
            if (compared % 7 == 0) {
                ASSERT_EQ(Drawn(got, width), Drawn(want, width)) << where;
            }
            ++compared;
            narrowed += got.font != font;
        }
    }
    EXPECT_GT(narrowed, compared / 4); // most of the sample is fitted below full size
    EXPECT_LT(narrowed, compared);     // and some of it at full size
}

// Measured from its shape and its pairs, a timer text is exactly as wide as shaped: at every size of
// the faces it is drawn in, it keeps its font in a room as wide as its shaped line, and not in a
// pixel less.
TEST(TimerFit, ATimerTextIsAsWideAsItsShapedLineAtEverySize)
{
    const QFont timer = TimerFont();
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> any;
    std::vector<uint32_t> times = {0, 11110, 111111110, 1111111110, 4294967295u, 1010101010};
    for (int i = 0; i < 40; ++i)
        times.push_back(any(rng) >> (i % 24));
    std::vector<QFont> fonts = {timer};
    for (int px = timer.pixelSize(); px >= v92::platform::LEGIBLE_MINIMUM_PIXELS; --px)
        fonts.push_back(v92::platform::narrowFont(timer, px));
    for (const QFont &font : fonts)
        for (const uint32_t ms : times) {
            const QString text = TimerText(ms);
            const int shaped = QFontMetrics(font).horizontalAdvance(text);
            const std::string where = text.toStdString() + " at " + std::to_string(font.pixelSize()) + " px";
            ASSERT_EQ(fitText(text, font, shaped, 1000, false).font, font) << where;
            const FittedText tooNarrow = fitText(text, font, shaped - 1, 1000, false);
            ASSERT_TRUE(tooNarrow.font != font || tooNarrow.elided) << where;
        }
}

// A running timer is shaped when its shape is new, not on every tick: the hundredths of a timer
// past a thousand seconds, narrowed in a face that kerns "11", shape nothing once each shape (the
// place of its ones) has been met.
TEST(TimerFit, ARunningTimerIsShapedOncePerShape)
{
    const QFont font = TimerFont();
    for (const int width : {142, 120, 90}) {
        for (uint32_t ms = 1234000; ms < 1234000 + 1000; ms += 10)
            fitText(TimerText(ms), font, width, 1000, false); // every shape of the hundredths met
        const size_t before = v92::platform::textFitShapedLines();
        for (uint32_t ms = 1234000; ms < 1234000 + 1000; ms += 10) {
            const FittedText fitted = fitText(TimerText(ms), font, width, 1000, false);
            ASSERT_EQ(fitted.font, FitByShaping(TimerText(ms), font, width).font) << ms << " ms in " << width;
        }
        EXPECT_EQ(v92::platform::textFitShapedLines(), before) << "in " << width << " px";
        EXPECT_NE(FitByShaping(TimerText(1234000), font, width).font, font) << "narrowed in " << width << " px";
    }
}

} // namespace
