// Texts that fit their controls. A text is drawn in its control's font when it fits; else in a
// condensed face, from the same size down to the smallest legible one; only past that it ends
// with an ellipsis, and then the whole text is the control's tooltip. Its accessible name is
// always the whole text. Internal to the layer.
#pragma once

#include <QFont>
#include <QString>

class QWidget;

namespace v92::platform {

struct FittedText {
    QFont font;
    QString shown; // the text, or its elided form
    bool elided = false;
};

// Fits `text` into a box `width` pixels wide (and, when wrapping, `height` high).
FittedText fitText(const QString &text, const QFont &font, int width, int height, bool wrap);

// How many single lines fitting has shaped to measure them, since the process started.
size_t textFitShapedLines();

// The name of the label beside an edit, which assistive technology reads for it.
constexpr const char *ACCESSIBLE_LABEL_PROPERTY = "v92.label";

// Applies a fitted text to a label, a button or a line edit that the user does not type into.
void showFitted(QWidget *widget, const QString &text, const QFont &font);

// How far the text a widget shows runs past its room, in pixels; 0 when it fits.
int textOverflow(QWidget *widget);

} // namespace v92::platform
