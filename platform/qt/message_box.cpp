#include "dismissal.h"
#include "responders.h"
#include "window.h"

#include <QMessageBox>
#include <utility>

namespace v92::platform::testing {
namespace {
MessageBoxResponder &responder()
{
    static MessageBoxResponder r;
    return r;
}
} // namespace

MessageBoxResponder setMessageBoxResponder(MessageBoxResponder r) { return std::exchange(responder(), std::move(r)); }

} // namespace v92::platform::testing

int MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type)
{
    using namespace v92::platform::testing;
    if (responder()) {
        MessageBoxCall call{hWnd, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type};
        return responder()(call);
    }
    QWidget *owner = nullptr;
    if (auto *w = v92::platform::findWindow(hWnd))
        owner = w->widget;
    QMessageBox box(owner);
    box.setWindowTitle(QString::fromLocal8Bit(caption != nullptr ? caption : "Error"));
    box.setText(QString::fromLocal8Bit(text != nullptr ? text : ""));
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        box.setIcon(QMessageBox::NoIcon);
        break;
    }
    box.setStandardButtons(QMessageBox::Ok);
    if (type & MB_SYSTEMMODAL)
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    if (v92::platform::dismissingDialogs())
        v92::platform::scheduleDismissal(&box);
    // exec runs a nested loop: timers and messages sent from other threads go on being handled.
    box.exec();
    return IDOK;
}
