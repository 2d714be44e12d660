#include "text_fit.h"
#include "dialog_font.h"
#include "text_static.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <unordered_map>
#include <vector>

#include <QAbstractButton>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QStyle>

namespace v92::platform {
namespace {

size_t linesShaped = 0; // lines of text shaped to measure them

// What a '0' in a text's shape stands for: any digit, or any but 1, which some faces kern with
// itself ("11" is narrower than "00" in Liberation Sans, the condensed face fitting falls back on).
enum class StandIn { AnyDigit, AnyDigitButOne };
constexpr size_t STAND_INS = 2;
constexpr bool standsFor(StandIn standIn, char16_t digit) { return standIn == StandIn::AnyDigit || digit != u'1'; }

// The text with every digit `standIn` covers written as '0', or an empty string when it has no digit.
QString digitShape(const QString &text, StandIn standIn)
{
    QString pattern;
    bool digits = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < u'0' || u > u'9')
            continue;
        digits = true;
        if (standsFor(standIn, u) && u != u'0') {
            if (pattern.isEmpty())
                pattern = text;
            pattern[i] = QLatin1Char('0');
        }
    }
    return !digits ? QString() : pattern.isEmpty() ? text : pattern;
}

// How wide a line of printable ASCII characters is, known from their advances and the kerning of
// each pair of neighbours, both measured once per font: a line that is narrower than its room by
// this bound needs no shaping to say so (a connect timer is fitted twenty times a second).
class AsciiAdvances {
public:
    // An upper bound of the text's width, or a negative number when it has other characters.
    double bound(const QString &text, const QFont &font)
    {
        Metrics &metrics = of(font);
        double sum = 0;
        char16_t previous = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < FIRST || u > LAST)
                return -1;
            sum += metrics.advance(u);
            // A pair drawn closer than its advances only narrows the line: the bound keeps the rest.
            if (previous != 0)
                sum += std::max(0.0, metrics.kerning(previous, u));
            previous = u;
        }
        // The shaped line is rounded to whole pixels, and a shaper may look past a pair.
        return sum + 2;
    }

    // The width of a line the shaper would give, without shaping it: from the shaped width of its
    // shape (its digits written as '0', measured once) and the kerning of each pair where the line
    // differs from its shape. For lines of printable ASCII with a digit, in a font whose digits have
    // one advance (then only the pairs can differ); otherwise negative. A shaper's widths are whole
    // 64ths of a pixel, so the sums are exact.
    double lineWidth(const QString &text, const QFont &font)
    {
        const QString shape = digitShape(text, StandIn::AnyDigit);
        if (shape.isEmpty())
            return -1;
        Metrics &metrics = of(font);
        // A shape met for the first time is a text shown once, as far as we know: shaping it costs
        // less than measuring its pairs. Met again, it is a text that changes, and is measured so.
        double width = metrics.shapedWidth(shape);
        if (width < 0)
            return -1;
        for (char16_t d = u'1'; d <= u'9'; ++d)
            if (metrics.advance(d) != metrics.advance(u'0'))
                return -1;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text[i].unicode();
            if (u < FIRST || u > LAST)
                return -1;
            if (i > 0 && (u != shape[i].unicode() || text[i - 1] != shape[i - 1]))
                width += metrics.kerning(text[i - 1].unicode(), u) -
                    metrics.kerning(shape[i - 1].unicode(), shape[i].unicode());
        }
        return width;
    }

    // Whether every text of `pattern`'s shape (printable ASCII, where each '0' stands for the
    // digits given) is as wide in `font` as the pattern itself: the digits a '0' stands for
    // interchangeable, and what stands beside them kerning alike with each.
    bool digitsInterchangeable(const QString &pattern, StandIn standIn, const QFont &font)
    {
        Metrics &metrics = of(font);
        if (!metrics.digitsAlike(standIn))
            return false;
        for (qsizetype i = 0; i < pattern.size(); ++i) {
            const char16_t u = pattern[i].unicode();
            if (u < FIRST || u > LAST)
                return false;
            if (u == u'0')
                continue;
            if (i > 0 && pattern[i - 1] == QLatin1Char('0') && !metrics.kernsAlikeWithDigits(u, false, standIn))
                return false;
            if (i + 1 < pattern.size() && pattern[i + 1] == QLatin1Char('0') &&
                !metrics.kernsAlikeWithDigits(u, true, standIn))
                return false;
        }
        return true;
    }

private:
    static constexpr char16_t FIRST = 32, LAST = 126, COUNT = LAST - FIRST + 1;
    struct Metrics {
        explicit Metrics(const QFont &f) : font(f), metrics(f) { advances.fill(-1); }
        // Measured when first met: a program's first frame loads the glyphs it shows, not the
        // whole of ASCII in every size it fits a text at.
        double advance(char16_t u)
        {
            double &a = advances[u - FIRST];
            if (a < 0)
                a = metrics.horizontalAdvance(QChar(u));
            return a;
        }
        double kerning(char16_t a, char16_t b)
        {
            const auto [pair, unmeasured] = pairs.try_emplace(static_cast<uint32_t>(a) << 16 | b, 0.0);
            if (unmeasured)
                pair->second = metrics.horizontalAdvance(QString(QChar(a)) + QChar(b)) - advance(a) - advance(b);
            return pair->second;
        }
        // The shaped width of a shape met before; negative the first time it is met.
        double shapedWidth(const QString &shape)
        {
            if (shapes.size() >= 256)
                shapes.clear(); // the shapes met lately return
            const auto [it, first] = shapes.try_emplace(shape, -1.0);
            if (first)
                return -1;
            if (it->second < 0) {
                ++linesShaped;
                it->second = metrics.horizontalAdvance(shape);
            }
            return it->second;
        }
        // Whether the digits a '0' stands for have one advance and every pair of them one kerning:
        // then one may stand for another beside them without moving anything.
        bool digitsAlike(StandIn standIn)
        {
            uint8_t &known = digitsKnown[static_cast<size_t>(standIn)];
            if (!known) {
                bool alike = true;
                for (char16_t a = u'0'; a <= u'9' && alike; ++a)
                    if (standsFor(standIn, a)) {
                        alike = advance(a) == advance(u'0');
                        for (char16_t b = u'0'; b <= u'9' && alike; ++b)
                            alike = !standsFor(standIn, b) || kerning(a, b) == kerning(u'0', u'0');
                    }
                known = alike ? 1 : 2;
            }
            return known == 1;
        }
        // Whether `other` kerns alike with every digit a '0' stands for, on the side given.
        bool kernsAlikeWithDigits(char16_t other, bool digitAfter, StandIn standIn)
        {
            auto &known = (digitAfter ? beforeDigits : afterDigits)[static_cast<size_t>(standIn)];
            uint8_t &k = known[other - FIRST];
            if (!k) {
                bool alike = true;
                for (char16_t d = u'1'; d <= u'9' && alike; ++d)
                    alike = !standsFor(standIn, d) ||
                        (digitAfter ? kerning(other, d) == kerning(other, u'0')
                                    : kerning(d, other) == kerning(u'0', other));
                k = alike ? 1 : 2;
            }
            return k == 1;
        }
        QFont font;
        QFontMetricsF metrics;
        std::array<double, COUNT> advances{};       // -1 until measured
        std::unordered_map<uint32_t, double> pairs; // only the pairs met so far
        std::unordered_map<QString, double> shapes; // shaped widths of lines' shapes
        // By what a '0' stands for: 0 not measured yet, 1 alike, 2 not.
        std::array<uint8_t, STAND_INS> digitsKnown{};
        std::array<std::array<uint8_t, COUNT>, STAND_INS> beforeDigits{}, afterDigits{};
    };

    Metrics &of(const QFont &font)
    {
        for (const auto &metrics : fonts_)
            if (metrics->font == font)
                return *metrics;
        return *fonts_.emplace_back(std::make_unique<Metrics>(font));
    }
    std::vector<std::unique_ptr<Metrics>> fonts_;
};

AsciiAdvances &asciiAdvances()
{
    static AsciiAdvances ascii;
    return ascii;
}

bool fits(const QString &text, const QFont &font, int width, int height, bool wrap)
{
    AsciiAdvances &ascii = asciiAdvances();
    const QFontMetrics m(font);
    if (!wrap) {
        if (const double bound = ascii.bound(text, font); bound >= 0 && bound <= width)
            return true;
        // Rounded as a shaped line's width is, to the nearest pixel, halves up.
        if (const double line = ascii.lineWidth(text, font); line >= 0)
            return static_cast<int>(std::floor(line + 0.5)) <= width;
        ++linesShaped;
        return m.horizontalAdvance(text) <= width;
    }
    // A single line with room to spare (the laid-out box can be a pixel wider and higher than the
    // advance and the line) fits without laying the text out for wrapping, which is what costs: a
    // countdown is fitted again every second. Nearer the edges the layout decides.
    if (!text.contains(QLatin1Char('\n')) && m.horizontalAdvance(text) + 2 <= width && m.height() + 2 <= height)
        return true;
    const QRect needed = m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text);
    return needed.width() <= width && needed.height() <= height;
}

// The room a widget leaves its text, as it lays the text out.
QSize textRoom(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        const QMargins margins = edit->textMargins();
        constexpr int LINE_EDIT_MARGIN = 2; // what QLineEdit keeps on each side inside its frame
        return {edit->width() - 2 * (frame + LINE_EDIT_MARGIN) - margins.left() - margins.right(), edit->height()};
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin);
        return {button->width() - 2 * frame - margin, button->height()};
    }
    if (auto *label = dynamic_cast<TextStatic *>(widget))
        return label->contentsRect().size();
    return widget->size();
}

// The text broken into at most `lines` lines at spaces (or anywhere in a word too long for a line),
// the last one elided.
QString elideLines(const QString &text, const QFontMetrics &m, int width, int lines)
{
    QString shown;
    QString rest = text;
    for (int line = 0; line < lines && !rest.isEmpty(); ++line) {
        if (line == lines - 1) {
            shown += m.elidedText(rest, Qt::ElideRight, width);
            break;
        }
        int cut = static_cast<int>(rest.size());
        while (cut > 0 && m.horizontalAdvance(rest.left(cut)) > width) {
            const auto space = rest.lastIndexOf(QLatin1Char(' '), cut - 1);
            cut = space > 0 ? static_cast<int>(space) : cut - 1;
        }
        shown += rest.left(cut) + QLatin1Char('\n');
        rest = rest.mid(cut).trimmed();
    }
    return shown;
}

int startPixels(const QFont &font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontMetrics(font).height(); }

// One line's fitting, decided once for every text of its shape: a running time changes its digits
// twenty times a second, and in a face whose digits share one width (a timer's) its fitting
// changes only with its length. Decided afresh, a text that does not fit at full size is measured
// again at every size tried.
class LineFits {
public:
    struct Decision {
        QFont font;
        int width;
        int pixels;             // the size the line is shown at, 0 for the control's own font
        bool checked = false;   // whether the shape's texts were found to be all one width
        bool shareable = false; // they are: the decision holds for every text of the shape
    };
    Decision *known(const QString &pattern, const QFont &font, int width)
    {
        const auto it = decided_.find(pattern);
        if (it == decided_.end())
            return nullptr;
        for (Decision &d : it->second)
            if (d.width == width && d.font == font)
                return &d;
        return nullptr;
    }
    // Whether the decision holds for every text of its shape: measured when the shape is met a
    // second time (a text shown once never pays for it), at every size the decision tried.
    static bool shared(Decision &d, const QString &pattern, StandIn standIn)
    {
        if (!d.checked) {
            AsciiAdvances &ascii = asciiAdvances();
            d.checked = true;
            d.shareable = ascii.digitsInterchangeable(pattern, standIn, d.font);
            if (d.pixels != 0)
                for (int px = startPixels(d.font); d.shareable && px >= d.pixels; --px)
                    d.shareable = ascii.digitsInterchangeable(pattern, standIn, narrowFont(d.font, px));
        }
        return d.shareable;
    }
    void decided(const QString &pattern, const QFont &font, int width, int pixels)
    {
        // Shapes and widths come and go with what controls show and how wide they are; the live
        // ones return.
        if (decided_.size() >= MAXIMUM_SHAPES)
            decided_.clear();
        std::vector<Decision> &forShape = decided_[pattern];
        if (forShape.size() >= MAXIMUM_WIDTHS)
            forShape.clear();
        forShape.push_back({font, width, pixels});
    }

private:
    static constexpr size_t MAXIMUM_SHAPES = 256, MAXIMUM_WIDTHS = 16;
    std::unordered_map<QString, std::vector<Decision>> decided_;
};

} // namespace

FittedText fitText(const QString &text, const QFont &font, int width, int height, bool wrap)
{
    if (text.isEmpty())
        return {font, text, false};
    // Its shape: digits written as '0' where that changes no width; where it does, digits but 1.
    static LineFits lineFits[STAND_INS];
    QString pattern;
    auto standIn = StandIn::AnyDigit;
    for (size_t s = 0; s < STAND_INS && !wrap; ++s) {
        const QString shape = digitShape(text, static_cast<StandIn>(s));
        if (shape.isEmpty())
            break;
        LineFits::Decision *d = lineFits[s].known(shape, font, width);
        if (d == nullptr) {
            pattern = shape; // decided below, and kept for its shape
            standIn = static_cast<StandIn>(s);
            break;
        }
        if (LineFits::shared(*d, shape, static_cast<StandIn>(s)))
            return {d->pixels == 0 ? font : narrowFont(font, d->pixels), text, false};
        // Not shared at this shape: a finer one, else decided afresh.
    }
    if (fits(text, font, width, height, wrap)) {
        if (!pattern.isEmpty())
            lineFits[static_cast<size_t>(standIn)].decided(pattern, font, width, 0);
        return {font, text, false};
    }
    for (int px = startPixels(font); px >= LEGIBLE_MINIMUM_PIXELS; --px) {
        const QFont narrow = narrowFont(font, px);
        if (fits(text, narrow, width, height, wrap)) {
            if (!pattern.isEmpty())
                lineFits[static_cast<size_t>(standIn)].decided(pattern, font, width, px);
            return {narrow, text, false};
        }
    }
    const QFont smallest = narrowFont(font, LEGIBLE_MINIMUM_PIXELS);
    const QFontMetrics m(smallest);
    QString shown;
    if (!wrap) {
        shown = m.elidedText(text, Qt::ElideRight, width);
    } else {
        // Whole words while the lines last, then the last line ends with the ellipsis; a line less
        // if the layout of the lines needs more height than a line's own measure says.
        const int lineHeight =
            m.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, QStringLiteral("X")).height();
        for (int lines = std::max(1, height / std::max(1, lineHeight)); lines >= 1; --lines) {
            shown = elideLines(text, m, width, lines);
            if (lines == 1 || fits(shown, smallest, width, height, true))
                break;
        }
    }
    return {smallest, shown, true};
}

size_t textFitShapedLines() { return linesShaped; }

int textOverflow(QWidget *widget)
{
    QString shown;
    bool wrap = false;
    if (auto *label = dynamic_cast<TextStatic *>(widget)) {
        shown = label->text();
        wrap = label->wordWrap();
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        shown = edit->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        shown = button->text().remove(QLatin1Char('&'));
    }
    const QSize room = textRoom(widget);
    const QFontMetrics m(widget->font());
    if (!wrap)
        return std::max(0, m.horizontalAdvance(shown) - room.width());
    const QRect needed = m.boundingRect(QRect(0, 0, room.width(), 1 << 20), Qt::TextWordWrap, shown);
    return std::max({0, needed.width() - room.width(), needed.height() - room.height()});
}

void showFitted(QWidget *widget, const QString &text, const QFont &font)
{
    // A button shows its mnemonic underlined: measured, the marker takes no room.
    auto *button = qobject_cast<QAbstractButton *>(widget);
    QString measured = text;
    if (button != nullptr)
        measured.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
            .remove(QLatin1Char('&'))
            .replace(QLatin1Char('\x01'), QLatin1Char('&'));
    const QSize room = textRoom(widget);
    auto *label = dynamic_cast<TextStatic *>(widget);
    const bool wrap = label != nullptr && label->wordWrap();
    const FittedText fitted = fitText(measured, font, room.width(), room.height(), wrap);
    if (widget->font() != fitted.font)
        widget->setFont(fitted.font);
    if (label != nullptr) {
        label->setText(fitted.shown);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->setText(fitted.shown);
        edit->setCursorPosition(0);
    } else if (button != nullptr) {
        button->setText(fitted.elided ? fitted.shown : text);
    }
    if (const QString tip = fitted.elided ? measured : QString(); widget->toolTip() != tip)
        widget->setToolTip(tip);
    // Assistive technology reads the whole text: an edit by the label that names it, then its text
    // when the edit cannot show it all.
    const QString labelName = widget->property(ACCESSIBLE_LABEL_PROPERTY).toString();
    const QString name = qobject_cast<QLineEdit *>(widget) != nullptr && !labelName.isEmpty()
        ? (fitted.elided ? labelName.trimmed() + QLatin1Char(' ') + measured : labelName)
        : measured;
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

} // namespace v92::platform
