#include "dialog_font.h"

#include <QFontMetrics>

#include <cstring>

namespace v92::platform {
namespace {

// Faces of Windows dialogs and what stands in for them here, chosen by measuring: Cantarell at
// 11 pixels has MS Sans Serif's 8-point metrics (an average character width of 6 pixels over
// A-Z and a-z, a height of 13).
struct Substitute {
    const char *windowsFace;
    int pointSize;
    const char *face;
    int pixelSize;
    int baseX, baseY;
};
constexpr Substitute substitutes[] = {
    {"MS Sans Serif", 8, "Cantarell", 11, 6, 13},
    {"MS Shell Dlg", 8, "Cantarell", 11, 6, 13},
};

constexpr const char *CONDENSED_FACE = "Liberation Sans Narrow";

// Windows' dialog base units: the average width of the 52 letters, rounded, and the height.
void measureBaseUnits(DialogFont &f)
{
    const QFontMetrics m(f.font);
    const int letters = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    f.baseX = (letters + 26) / 52;
    f.baseY = m.height();
}

} // namespace

DialogFont dialogFont(const std::string &face, int pointSize)
{
    DialogFont f;
    for (const Substitute &s : substitutes) {
        if (face == s.windowsFace && pointSize == s.pointSize) {
            f.font = QFont(QString::fromLatin1(s.face));
            f.font.setPixelSize(s.pixelSize);
            f.baseX = s.baseX;
            f.baseY = s.baseY;
            return f;
        }
    }
    f.font = QFont(QString::fromStdString(face));
    f.font.setPixelSize(std::max(1, pointSize * 96 / 72));
    measureBaseUnits(f);
    return f;
}

QFont narrowFont(const QFont &base, int pixelSize)
{
    QFont f(QString::fromLatin1(CONDENSED_FACE));
    f.setPixelSize(pixelSize);
    f.setBold(base.bold());
    f.setItalic(base.italic());
    return f;
}

} // namespace v92::platform
