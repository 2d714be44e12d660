// The fonts of dialogs: the face and size a template names, mapped onto this desktop's fonts, and
// the dialog base units its coordinates are measured in. Internal to the layer.
#pragma once

#include <QFont>
#include <QRect>

#include <string>

namespace v92::platform {

struct DialogFont {
    QFont font;
    // Average character width and height in pixels: a dialog unit is a quarter of the one and an
    // eighth of the other.
    int baseX = 6;
    int baseY = 13;

    int toPixelsX(int du) const { return du * baseX / 4; }
    int toPixelsY(int du) const { return du * baseY / 8; }
    QRect toPixels(int x, int y, int cx, int cy) const
    {
        return {toPixelsX(x), toPixelsY(y), toPixelsX(cx), toPixelsY(cy)};
    }
};

// The font of a template's face and point size. Windows' dialog faces are drawn in a face of this
// desktop whose average width and height match theirs, so every text fits where the template
// puts it; their base units stay those of the Windows face (8-point MS Sans Serif: 6 x 13).
DialogFont dialogFont(const std::string &face, int pointSize);

// The faces a text is narrowed into when it does not fit: a condensed face, from the dialog
// font's pixel size down to the smallest that stays legible.
constexpr int LEGIBLE_MINIMUM_PIXELS = 9;
QFont narrowFont(const QFont &base, int pixelSize);

} // namespace v92::platform
