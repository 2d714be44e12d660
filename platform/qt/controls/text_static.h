// The widget of a static that shows a text: a frame that paints its text itself, in the colours its
// parent gives for it, without a label's layout machinery (a connect timer sets it twenty times a
// second). Internal to the layer.
#pragma once

#include <QFrame>

namespace v92::platform {

class TextStatic : public QFrame {
public:
    TextStatic(QWidget *parent, Qt::Alignment alignment, bool wordWrap);

    const QString &text() const { return text_; }
    // Paints the new text, if it is one.
    void setText(const QString &text);
    bool wordWrap() const { return wordWrap_; }
    Qt::Alignment alignment() const { return alignment_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
    Qt::Alignment alignment_;
    bool wordWrap_;
};

} // namespace v92::platform
