// The widget of a dialog window: a pop-up with its keys and close box as Windows' dialog manager
// handles them, or a child dialog inside another window (a property page). Internal to the layer.
#pragma once

#include <QDialog>

namespace v92::platform {

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget *parent, Qt::WindowFlags flags);
    // Set by the default handling of WM_PAINT: the window wants its ordinary painting.
    void requestDefaultPaint() { defaultPaint_ = true; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void reject() override;

private:
    void pressEnter();
    bool defaultPaint_ = false;
};

} // namespace v92::platform
