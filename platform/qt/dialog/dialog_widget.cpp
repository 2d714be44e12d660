#include "dialog_widget.h"
#include "control_kind.h"
#include "gdi.h"
#include "window_title.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace v92::platform {
namespace {

HWND handleOf(const QWidget *w) { return findHandle(w); }

// Enter on a button is its click, reported to the window the button belongs to.
void sendClick(QPushButton *button)
{
    const HWND h = findHandle(button);
    if (button->isEnabled() && h != 0)
        SendMessage(GetParent(h), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(h)), BN_CLICKED),
            static_cast<LPARAM>(h));
}

void showText(Window &w) { setWindowTitle(w.widget, QString::fromLocal8Bit(w.text.c_str())); }

bool proc(Window &w, UINT msg, WPARAM, LPARAM, LRESULT &result)
{
    result = 0;
    switch (msg) {
    case WM_CLOSE:
        // A dialog turns its close box into the Cancel command.
        SendMessage(w.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return true;
    case WM_PAINT:
        if (auto *dialog = dynamic_cast<DialogWidget *>(w.widget.data()))
            dialog->requestDefaultPaint();
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlKind dialogKind{.className = "#32770", .showText = showText, .proc = proc, .isDialog = true};

DialogWidget::DialogWidget(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void DialogWidget::closeEvent(QCloseEvent *event)
{
    // The close box is the system menu's Close: the window's own handler decides.
    event->ignore();
    if (const HWND h = handleOf(this))
        SendMessage(h, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWidget::keyPressEvent(QKeyEvent *event)
{
    const HWND h = handleOf(this);
    // A child dialog's keys are its parent's to handle, as the dialog manager of the top-level
    // dialog handles them for every control inside it.
    if (h == 0 || !isWindow()) {
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        pressEnter();
        return;
    }
    QDialog::keyPressEvent(event);
}

void DialogWidget::pressEnter()
{
    const HWND h = handleOf(this);
    // A focused push button takes Enter; otherwise the default button, else the OK command.
    if (auto *focused = qobject_cast<QPushButton *>(focusWidget()); focused != nullptr) {
        sendClick(focused);
        return;
    }
    for (auto *button : findChildren<QPushButton *>()) {
        if (button->isDefault()) {
            sendClick(button);
            return;
        }
    }
    SendMessage(h, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void DialogWidget::reject() {}

void DialogWidget::paintEvent(QPaintEvent *event)
{
    const HWND h = handleOf(this);
    if (h == 0) {
        QDialog::paintEvent(event);
        return;
    }
    defaultPaint_ = false;
    SendMessage(h, WM_PAINT, 0, 0);
    if (defaultPaint_) {
        // Ordinary painting covers the whole window: what was drawn while iconic goes.
        dropSurface(h);
        QDialog::paintEvent(event);
    } else if (QImage *surface = surfaceOfWindow(h)) {
        QPainter painter(this);
        painter.drawImage(0, 0, *surface);
    }
}

} // namespace v92::platform
