// Message boxes: the window system's own dialog with the text, the caption and an OK button,
// centred over the window that owns it (the screen when it has none, or that window is hidden).
// Boxes of this user's programs that are up at once on one display never cover each other exactly:
// each takes the first free place of a cascade, held by a name of the session while it shows.
#include "dismissal.h"
#include "end_request.h"
#include "placement.h"
#include "responders.h"
#include "user_session.h"
#include "window.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <cerrno>

#include <utility>

namespace v92::platform::testing {
namespace {
MessageBoxResponder &responder()
{
    static MessageBoxResponder r;
    return r;
}
MessageBoxWatcher &watcher()
{
    static MessageBoxWatcher w;
    return w;
}
} // namespace

MessageBoxResponder setMessageBoxResponder(MessageBoxResponder r) { return std::exchange(responder(), std::move(r)); }
MessageBoxWatcher setMessageBoxWatcher(MessageBoxWatcher w) { return std::exchange(watcher(), std::move(w)); }

} // namespace v92::platform::testing

namespace v92::platform {
namespace {

constexpr int kCascadePlaces = 8;
constexpr int kCascadeStep = 32; // pixels right and down from one place to the next

// One place of the cascade, held while a box shows there: a name of the session the system lets
// go of when the box closes or its program dies, with no file behind it.
class CascadePlace {
public:
    CascadePlace()
    {
        for (int i = 0; i < kCascadePlaces; ++i) {
            const int fd = holdSessionName("message-box-" + std::to_string(i), false);
            if (fd >= 0) {
                fd_ = fd;
                index_ = i;
                return;
            }
            if (errno != EADDRINUSE)
                return;
        }
    }
    ~CascadePlace()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    CascadePlace(const CascadePlace &) = delete;
    CascadePlace &operator=(const CascadePlace &) = delete;
    int index() const { return index_; }

private:
    int fd_ = -1;
    int index_ = 0; // where no name can be held every box takes the first place
};

class PlacedMessageBox : public QMessageBox {
public:
    PlacedMessageBox(QWidget *owner, HWND ownerHandle) : QMessageBox(owner), ownerHandle_(ownerHandle) {}

protected:
    // Placed once its size is known (the box sizes itself as it shows), before it reaches the
    // screen, so it never appears anywhere else first.
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        const QPoint step(kCascadeStep * place_.index(), kCascadeStep * place_.index());
        move(centredOver(parentWidget(), size(), step));
        if (testing::watcher())
            QTimer::singleShot(0, this, [this] { tellWatcher(); });
    }

private:
    void tellWatcher()
    {
        testing::ShownMessageBox shown{
            ownerHandle_, windowTitle().toStdString(), text().toStdString(), x(), y(), width(), height()};
        auto watch = testing::watcher(); // a copy: the watcher may open another box
        if (watch)
            watch(shown);
        accept();
    }

    HWND ownerHandle_;
    CascadePlace place_;
};

} // namespace
} // namespace v92::platform

int MessageBoxA(HWND hWnd, LPCSTR text, LPCSTR caption, UINT type)
{
    using namespace v92::platform::testing;
    if (responder()) {
        MessageBoxCall call{hWnd, text != nullptr ? text : "", caption != nullptr ? caption : "Error", type};
        return responder()(call);
    }
    // A program that is ending shows nothing more: no one is left to answer.
    if (v92::platform::endRequested())
        return IDOK;
    QWidget *owner = nullptr;
    if (auto *w = v92::platform::findWindow(hWnd))
        owner = w->widget;
    v92::platform::PlacedMessageBox box(owner, owner != nullptr ? hWnd : 0);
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
