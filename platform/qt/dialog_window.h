// The Qt side of template dialogs. Internal to the layer.
#pragma once

#include "resources.h"

#include <QDialog>

namespace v92::platform {

int duToPixelsX(int du);
int duToPixelsY(int du);

class DialogWidget : public QDialog {
public:
    DialogWidget(QWidget *owner, Qt::WindowFlags flags);
    HWND hwnd = 0;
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

// Up-down controls: made with the other controls, then attached to their buddies once all
// controls of the dialog exist.
QWidget *createUpDown(const ControlTemplate &c, QWidget *client);
void finishUpDowns(HWND dialog);

} // namespace v92::platform
