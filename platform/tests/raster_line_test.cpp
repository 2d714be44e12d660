// Lines of one- and two-pixel pens as Windows draws them: Bresenham's steps from the first point, a
// one-pixel pen leaving out the last, a two-pixel pen's square (its odd pixel up and to the left) at
// each step; whether the line lies wholly on the surface (where no pixel is checked) or runs off it;
// and the area it reports is exactly the pixels it set.
#include "gdi.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <random>
#include <string>

namespace {

// The steps, each pixel checked against the surface, and the area of those set.
QRect ReferenceLine(QImage &surface, QPoint from, QPoint to, int width, QRgb colour)
{
    const int dx = std::abs(to.x() - from.x()), dy = -std::abs(to.y() - from.y());
    const int sx = from.x() < to.x() ? 1 : -1, sy = from.y() < to.y() ? 1 : -1;
    int err = dx + dy;
    int px = from.x(), py = from.y();
    QRect area;
    for (;;) {
        const bool last = px == to.x() && py == to.y();
        if (last && width == 1)
            break;
        for (int oy = 1 - width; oy <= 0; ++oy)
            for (int ox = 1 - width; ox <= 0; ++ox)
                if (surface.rect().contains(px + ox, py + oy)) {
                    surface.setPixel(px + ox, py + oy, colour);
                    area |= QRect(px + ox, py + oy, 1, 1);
                }
        if (last)
            break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            px += sx;
        }
        if (e2 <= dx) {
            err += dx;
            py += sy;
        }
    }
    return area;
}

TEST(RasterLine, OneAndTwoPixelLinesOnAndOffTheSurface)
{
    std::mt19937 rng(5);
    for (const int width : {1, 2})
        for (const int margin : {0, 20}) { // (nearly) wholly on the surface, then running off it too
            std::uniform_int_distribution<int> x(-margin, 63 + margin), y(-margin, 47 + margin);
            for (int i = 0; i < 2000; ++i) {
                QImage got(64, 48, QImage::Format_ARGB32_Premultiplied),
                    want(64, 48, QImage::Format_ARGB32_Premultiplied);
                got.fill(Qt::black);
                want.fill(Qt::black);
                const QPoint from(x(rng), y(rng)), to(i % 50 == 0 ? from : QPoint(x(rng), y(rng)));
                const QRect area = v92::platform::rasterLine(got, from, to, width, qRgb(0, 255, 0));
                const QRect wantArea = ReferenceLine(want, from, to, width, qRgb(0, 255, 0));
                const std::string where = std::to_string(width) + " px from " + std::to_string(from.x()) + "," +
                    std::to_string(from.y()) + " to " + std::to_string(to.x()) + "," + std::to_string(to.y());
                ASSERT_EQ(got, want) << where;
                ASSERT_EQ(area, wantArea) << where;
            }
        }
}

} // namespace
