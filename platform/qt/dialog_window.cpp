// Dialog windows from templates: a Qt dialog with a menu bar and one widget per control,
// placed in dialog units, and the modal loop that runs it.
#include "dialog_window.h"
#include "gdi.h"
#include "images.h"
#include "input_filter.h"
#include "menus.h"
#include "modal_driver.h"
#include "resources.h"
#include "window_table.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <map>

namespace v92::platform {

// Defined elsewhere in the layer: destroyWindow uses the drop functions to clear each window's
// timers and menus, and createDialogWindow and SetMenu use setWindowMenuHandle.
void dropTimersOf(HWND hwnd);
void setWindowMenuHandle(HWND hwnd, HMENU hMenu);
void dropWindowMenu(HWND hwnd);
void dropSystemMenu(HWND hwnd);

namespace {

// loops maps each dialog whose modal loop is running to that loop, so exitModalLoop can quit it
// from anywhere. When hook is set, it drives each modal loop. dialogsCreated only grows and is
// read by testing::dialogsCreated.
struct ModalState {
    std::map<HWND, QEventLoop *> loops;
    testing::ModalHook hook;
    int dialogsCreated = 0;
};
ModalState &modal()
{
    static ModalState s;
    return s;
}

QRect controlRect(const ControlTemplate &c)
{
    // Example: a control at x 10, y 20, cx 50, cy 14 dialog units becomes 15, 32, 75, 22 pixels.
    return {duToPixelsX(c.x), duToPixelsY(c.y), duToPixelsX(c.cx), duToPixelsY(c.cy)};
}

QWidget *makeStatic(const ControlTemplate &c, QWidget *client, ControlKind &kind)
{
    // The low five bits of a static's style pick its type.
    const DWORD type = c.style & 0x1F;
    kind = ControlKind::Static;
    if (type == SS_BLACKFRAME) {
        auto *frame = new QFrame(client);
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setStyleSheet(QStringLiteral("color: black"));
        kind = ControlKind::Frame;
        return frame;
    }
    auto *label = new QLabel(client);
    if (type == SS_BITMAP || type == SS_ICON) {
        // An icon is drawn at 32 x 32. A bitmap is rendered once to learn its own size and then
        // again at that size.
        const QSize size = type == SS_ICON ? QSize(32, 32) : renderImage(c.imageId).size();
        label->setPixmap(renderImage(c.imageId, size));
        label->setAlignment(Qt::AlignCenter);
        kind = ControlKind::Picture;
    } else {
        label->setAlignment((type == SS_CENTER ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignTop);
        label->setWordWrap(true);
        // Plain text, so markup in the template's text shows as written.
        label->setTextFormat(Qt::PlainText);
    }
    if (c.exStyle & (WS_EX_STATICEDGE | WS_EX_CLIENTEDGE))
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    else if (c.exStyle & WS_EX_DLGMODALFRAME)
        label->setFrameStyle(QFrame::Panel | QFrame::Raised);
    return label;
}

QWidget *makeControl(const ControlTemplate &c, QWidget *client, ControlKind &kind)
{
    switch (c.cls) {
    case ControlClass::Button: {
        auto *button = new QPushButton(client);
        // With auto-default off, focusing a button does not make it Qt's default; Enter goes
        // through pressEnter instead.
        button->setAutoDefault(false);
        const bool isDefault = (c.style & 0xF) == BS_DEFPUSHBUTTON;
        button->setDefault(isDefault);
        kind = isDefault ? ControlKind::DefPushButton : ControlKind::PushButton;
        return button;
    }
    case ControlClass::Edit: {
        auto *edit = new QLineEdit(client);
        // The validator accepts only digits, including no text at all.
        if (c.style & ES_NUMBER)
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit));
        kind = ControlKind::Edit;
        return edit;
    }
    case ControlClass::Static:
        return makeStatic(c, client, kind);
    case ControlClass::UpDown:
        kind = ControlKind::UpDown;
        return createUpDown(c, client);
    }
    // Any other class still gets a plain widget of kind Other, so it can be registered and placed
    // like the rest.
    kind = ControlKind::Other;
    return new QWidget(client);
}

// An edit is named, for assistive technology, by the label on its row to its left.
void nameEditsByLabels(const DialogTemplate &tmpl, QWidget *client)
{
    for (const auto &c : tmpl.controls) {
        if (c.cls != ControlClass::Edit)
            continue;
        const ControlTemplate *best = nullptr;
        for (const auto &l : tmpl.controls) {
            // The label must overlap the edit vertically, end no more than 2 dialog units past the
            // edit's left edge, and of such labels the rightmost wins. Example: an edit at x 60
            // takes a label at x 10 with cx 50, which ends at 60.
            const bool sameRow = l.y < c.y + c.cy && c.y < l.y + l.cy;
            if (l.cls == ControlClass::Static && !l.text.empty() && sameRow && l.x + l.cx <= c.x + 2 &&
                (best == nullptr || l.x > best->x))
                best = &l;
        }
        // The edit is found by its object name, the control id given in createDialogWindow; the &
        // that marks a mnemonic is removed from the name.
        if (best != nullptr)
            if (auto *edit = client->findChild<QLineEdit *>(QString::number(c.id)))
                edit->setAccessibleName(QString::fromLocal8Bit(best->text.c_str()).remove('&'));
    }
}

} // namespace

// Base units are fixed at 6 x 13 and integer division truncates: 4 units give 6 pixels across, 8
// give 13 down, and 3 across give 4.
int duToPixelsX(int du) { return du * 6 / 4; }
int duToPixelsY(int du) { return du * 13 / 8; }

DialogWidget::DialogWidget(QWidget *owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

// Ignoring the event keeps Qt from closing the widget; the window closes only if the handler of
// SC_CLOSE closes it.
void DialogWidget::closeEvent(QCloseEvent *event)
{
    // The close box is the system menu's Close: the window's own handler decides.
    event->ignore();
    if (hwnd != 0)
        SendMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DialogWidget::keyPressEvent(QKeyEvent *event)
{
    // Until the dialog has a handle, keys are dropped, not passed to QDialog.
    if (hwnd == 0)
        return;
    if (event->key() == Qt::Key_Escape) {
        // Escape always sends IDCANCEL, whether or not the dialog has a Cancel button.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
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
    // A focused push button takes Enter; otherwise the default button, else the OK command.
    if (auto *focused = qobject_cast<QPushButton *>(focusWidget()); focused != nullptr) {
        // A disabled focused button swallows Enter, without falling through to the default button.
        // The id comes from the object name; a control with id -1 has an empty name and reads as
        // 0.
        if (focused->isEnabled())
            SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(focused->objectName().toInt()), BN_CLICKED),
                static_cast<LPARAM>(findHandle(focused)));
        return;
    }
    // The first default button found takes Enter; a disabled one also ends the search without
    // sending anything.
    for (auto *button : findChildren<QPushButton *>()) {
        if (button->isDefault()) {
            if (button->isEnabled())
                SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(button->objectName().toInt()), BN_CLICKED),
                    static_cast<LPARAM>(findHandle(button)));
            return;
        }
    }
    // IDOK is sent with no control handle.
    SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

// Empty so that QDialog's own dismissal never hides the dialog; Escape is turned into IDCANCEL in
// keyPressEvent.
void DialogWidget::reject() {}

void DialogWidget::paintEvent(QPaintEvent *event)
{
    if (hwnd == 0) {
        QDialog::paintEvent(event);
        return;
    }
    // Cleared before WM_PAINT so that only this message's default handling, through
    // requestDefaultPaint, can set it. Otherwise the window's drawn surface is copied; with no
    // surface, nothing is painted.
    defaultPaint_ = false;
    SendMessage(hwnd, WM_PAINT, 0, 0);
    if (defaultPaint_) {
        // Ordinary painting covers the whole window: what was drawn while iconic goes.
        dropSurface(hwnd);
        QDialog::paintEvent(event);
    } else if (QImage *surface = surfaceOfWindow(hwnd)) {
        QPainter painter(this);
        painter.drawImage(0, 0, *surface);
    }
}

HWND createDialogWindow(int templateId, HWND owner, MessageTarget *target)
{
    const DialogTemplate *tmpl = findDialog(templateId);
    // Returns 0 when the template is unknown or no Qt application exists.
    if (tmpl == nullptr || QApplication::instance() == nullptr)
        return 0;
    QWidget *ownerWidget = nullptr;
    if (Window *o = findWindow(owner))
        ownerWidget = o->widget;

    // CustomizeWindowHint makes the title bar show only the buttons whose hints are added below.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    if (tmpl->style & WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    else
        flags |= Qt::FramelessWindowHint;
    if (tmpl->style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((tmpl->style & WS_CAPTION) && (tmpl->style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl->exStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    if (tmpl->style & DS_SYSMODAL)
        flags |= Qt::WindowStaysOnTopHint;

    installInputFilter();
    auto *dialog = new DialogWidget(ownerWidget, flags);
    dialog->setMouseTracking(true);
    dialog->setObjectName(QString::number(templateId));
    // Closing is refused in closeEvent anyway; the widget is deleted by destroyWindow.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font(QStringLiteral("Sans Serif"));
    font.setPixelSize(11); // 8 points at 96 dots per inch, as the template's font asks
    dialog->setFont(font);
    if (tmpl->style & DS_SYSMODAL)
        dialog->setWindowModality(Qt::ApplicationModal);
    else if (ownerWidget != nullptr)
        dialog->setWindowModality(Qt::WindowModal);

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *client = new QFrame(dialog);
    client->setObjectName(QStringLiteral("client"));
    client->setMouseTracking(true);
    // Example: a template of 200 x 100 dialog units gives a client of 300 x 162 pixels.
    client->setFixedSize(duToPixelsX(tmpl->cx), duToPixelsY(tmpl->cy));
    if (tmpl->exStyle & WS_EX_CLIENTEDGE)
        client->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    if (!(tmpl->style & WS_CAPTION))
        dialog->setStyleSheet(QStringLiteral("DialogWidget { border: 2px outset palette(mid); }"));
    layout->addWidget(client);
    // The dialog takes exactly the size of its menu bar plus the fixed client.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Registered before the menu and the controls so that they can name this handle as their
    // owner.
    const HWND hwnd = registerWindow(dialog, owner, 0, ControlKind::Dialog, tmpl->style, tmpl->exStyle);
    dialog->hwnd = hwnd;
    ++modal().dialogsCreated;
    Window *w = findWindow(hwnd);
    w->target = target;
    w->text = tmpl->caption;
    applyText(*w);

    if (tmpl->menuId != 0) {
        auto *bar = new QMenuBar(dialog);
        bar->setNativeMenuBar(false);
        layout->setMenuBar(bar);
        // The menu resource is loaded by the template's id and its handle recorded for the window
        // before the bar is filled from it.
        const HMENU menu = LoadMenuA(0, static_cast<UINT>(tmpl->menuId));
        setWindowMenuHandle(hwnd, menu);
        fillMenuBar(bar, menu, hwnd);
    }

    for (const auto &c : tmpl->controls) {
        ControlKind kind{};
        QWidget *widget = makeControl(c, client, kind);
        // An id of -1 gets an empty name. The name is how pressEnter, nameEditsByLabels and
        // dialogTemplateId find ids again.
        widget->setObjectName(c.id != -1 ? QString::number(c.id) : QString());
        widget->setGeometry(controlRect(c));
        widget->setMouseTracking(true); // the tooltips follow the pointer over every control
        // Every control is registered as visible, whatever its template style.
        const HWND child = registerWindow(widget, hwnd, c.id, kind, c.style | WS_VISIBLE, c.exStyle);
        Window *cw = findWindow(child);
        cw->text = c.text;
        applyText(*cw);
        if (c.style & WS_DISABLED)
            widget->setEnabled(false);
        if (!(c.style & WS_TABSTOP))
            widget->setFocusPolicy(kind == ControlKind::Edit ? Qt::ClickFocus : Qt::NoFocus);
        if (auto *button = qobject_cast<QPushButton *>(widget)) {
            const int id = c.id;
            // Handles and id are captured by value. A click sends the same WM_COMMAND that
            // pressEnter sends for this button.
            QObject::connect(button, &QPushButton::clicked, [hwnd, child, id] {
                SendMessage(
                    hwnd, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), static_cast<LPARAM>(child));
            });
        }
    }
    // Both steps need every control to exist: labels are searched across all controls, and
    // up-downs attach to buddies.
    nameEditsByLabels(*tmpl, client);
    finishUpDowns(hwnd);

    // Sized before it is moved, so that rect().center() is that of the final size.
    dialog->adjustSize();
    if (tmpl->style & DS_CENTER) {
        // Centred in the working area of the screen its owner is on.
        QScreen *screen = ownerWidget != nullptr ? ownerWidget->screen() : QApplication::primaryScreen();
        dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    } else if (tmpl->style & DS_ABSALIGN) {
        dialog->move(duToPixelsX(tmpl->x), duToPixelsY(tmpl->y)); // screen coordinates
    } else {
        // Otherwise the template position is taken from the owner's top-left corner, or from the
        // screen's origin when there is no owner.
        const QPoint origin = ownerWidget != nullptr ? ownerWidget->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        dialog->move(origin + QPoint(duToPixelsX(tmpl->x), duToPixelsY(tmpl->y)));
    }
    return hwnd;
}

void destroyWindow(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    if (w == nullptr)
        return;
    // The pointer becomes null if a WM_DESTROY handler deletes the widget, so it is not touched
    // afterwards.
    QPointer<QWidget> widget = w->widget;
    // The window hears of its end first, then its children.
    std::vector<HWND> all = childWindows(hwnd);
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    for (HWND child : all)
        SendMessage(child, WM_DESTROY, 0, 0);
    // The window goes last, so its children are cleaned up before it is.
    all.push_back(hwnd);
    for (HWND h : all) {
        onWindowDestroyed(h);
        dropTimersOf(h);
        dropWindowMenu(h);
        dropSystemMenu(h);
        dropSurface(h);
        unregisterWindow(h);
    }
    if (widget) {
        widget->hide();
        // Deleted once control returns to the event loop; testing::processPending forces that
        // deletion.
        widget->deleteLater();
    }
}

// The hook is scheduled at 0 ms, so it runs inside the loop once exec has started; afterwards it
// quits the loop, whatever the hook did.
void runModalLoop(HWND hwnd)
{
    QEventLoop loop;
    modal().loops[hwnd] = &loop;
    if (modal().hook) {
        const int templateId = dialogTemplateId(hwnd);
        QTimer::singleShot(0, &loop, [hwnd, templateId] {
            auto hook = modal().hook; // a copy: the hook may replace itself
            hook(hwnd, templateId);
            exitModalLoop(hwnd);
        });
    }
    loop.exec();
    // The entry is erased once exec returns, so a later exitModalLoop for this handle does
    // nothing.
    modal().loops.erase(hwnd);
}

void exitModalLoop(HWND hwnd)
{
    auto it = modal().loops.find(hwnd);
    if (it != modal().loops.end())
        it->second->quit();
}

void focusFirstTabStop(HWND dialog)
{
    // The first child in childWindows order with a tab stop that is not disabled gets the focus;
    // with none, the focus stays where it is.
    for (HWND h : childWindows(dialog)) {
        Window *w = findWindow(h);
        if (w != nullptr && (w->style & WS_TABSTOP) && !(w->style & WS_DISABLED)) {
            SetFocus(h);
            return;
        }
    }
}

int dialogTemplateId(HWND hwnd)
{
    Window *w = findWindow(hwnd);
    // The id comes from the object name set in createDialogWindow; for unknown windows and
    // non-dialogs, 0.
    return w != nullptr && w->kind == ControlKind::Dialog ? w->widget->objectName().toInt() : 0;
}

const char *applicationTitle()
{
    static std::string title;
    // Computed once, after the application exists. Before that an empty string is returned and the
    // lookup is tried again on the next call.
    if (title.empty() && QCoreApplication::instance() != nullptr)
        title = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
    return title.c_str();
}

} // namespace v92::platform

// Only dialogs take a menu. The handle is recorded only when it differs, and the bar is refilled
// only if the dialog was made with one. A dialog without a bar still returns TRUE.
BOOL SetMenu(HWND hWnd, HMENU hMenu)
{
    v92::platform::Window *w = v92::platform::findWindow(hWnd);
    if (w == nullptr || w->kind != v92::platform::ControlKind::Dialog)
        return FALSE;
    if (::GetMenu(hWnd) != hMenu) {
        v92::platform::setWindowMenuHandle(hWnd, hMenu);
    }
    if (auto *bar = w->widget->findChild<QMenuBar *>())
        v92::platform::fillMenuBar(bar, hMenu, hWnd);
    return TRUE;
}

namespace v92::platform::testing {
void setModalHook(ModalHook hook) { modal().hook = std::move(hook); }

bool pumpUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::yieldCurrentThread();
    }
    return true;
}

int dialogsCreated() { return modal().dialogsCreated; }
} // namespace v92::platform::testing

namespace v92::platform::testing {
// Handles pending events first, then the deferred deletions, such as those of widgets closed by
// destroyWindow.
void processPending()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace v92::platform::testing
