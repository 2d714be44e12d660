// Fitting decides without shaping when a line is clearly narrow enough: the quick answer must never
// say that a line fits where the shaped line does not. A line exactly as wide as its room keeps its
// font; a pixel less and it must be narrowed, whatever pairs its letters kern.
#include "text_fit.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <string>

namespace {

using v92::platform::fitText;

QFont PixelFont(const char *family, int pixels)
{
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    return font;
}

struct FitCase {
    std::string name;
    QFont font;
};

void PrintTo(const FitCase &c, std::ostream *os) { *os << c.name; }

class FitBoundTest : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitBoundTest, KeepsTheFontExactlyWhileTheShapedLineFits)
{
    const QFont &font = GetParam().font;
    const QFontMetrics metrics(font);
    // Kerned pairs, digits as a timer shows them, figures, words, and pairs met twice.
    for (const char *text : {"AVATAR", "To Wa LT Yo", "f) r. y, P.", "00:74", "245:34", "-38.154503 dB", "41333 bps",
             "Waiting for user decision", "AVAVAVAV", "WAWAWA ToTo"}) {
        const QString line = QString::fromLatin1(text);
        const int shaped = metrics.horizontalAdvance(line);
        EXPECT_EQ(fitText(line, font, shaped, 1000, false).font, font) << text << " in " << shaped << " px";
        const auto tooNarrow = fitText(line, font, shaped - 1, 1000, false);
        EXPECT_TRUE(tooNarrow.font != font || tooNarrow.elided) << text << " claimed to fit in " << shaped - 1 << " px";
    }
}

INSTANTIATE_TEST_SUITE_P(Fonts, FitBoundTest,
    ::testing::Values(FitCase{"Cantarell11", PixelFont("Cantarell", 11)},
        FitCase{"LiberationSansNarrow9", PixelFont("Liberation Sans Narrow", 9)},
        FitCase{"DejaVuSansCondensed43", PixelFont("DejaVu Sans Condensed", 43)},
        FitCase{"LiberationSerif24", PixelFont("Liberation Serif", 24)}),
    [](const auto &info) { return info.param.name; });

} // namespace
