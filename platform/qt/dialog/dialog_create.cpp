// Dialogs from templates, as the dialog manager makes them: the window (a pop-up with its menu bar,
// or a child inside another window), its controls placed in dialog units, then its initialisation.
#include "backend.h"
#include "control_kind.h"
#include "dialog_font.h"
#include "dialog_widget.h"
#include "input_filter.h"
#include "menus.h"
#include "placement.h"
#include "resources.h"
#include "text_fit.h"
#include "window_title.h"

#include <QApplication>
#include <QFrame>
#include <QLineEdit>
#include <QMenuBar>
#include <QVBoxLayout>

namespace v92::platform {

namespace {

// Counts each dialog that gets as far as registration in createDialog; early returns with 0 before
// that leave it unchanged, and it is read only through testing::dialogsCreated.
int dialogsCreatedSoFar = 0;

// CustomizeWindowHint makes the window show only the decorations set here: without WS_CAPTION the
// window is frameless, and a minimize button needs both WS_CAPTION and WS_MINIMIZEBOX, so
// WS_CAPTION|WS_SYSMENU gives a title, system menu and close button but no minimize button.
Qt::WindowFlags popupFlags(const DialogTemplate &tmpl)
{
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    flags |= (tmpl.style & WS_CAPTION) ? Qt::WindowTitleHint : Qt::FramelessWindowHint;
    if (tmpl.style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if ((tmpl.style & WS_CAPTION) && (tmpl.style & WS_MINIMIZEBOX))
        flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.exStyle & WS_EX_TOOLWINDOW)
        flags |= Qt::Tool;
    if (tmpl.style & DS_SYSMODAL)
        flags |= Qt::WindowStaysOnTopHint;
    return flags;
}

// A pop-up: the menu bar on top, the client area of the template's size below it.
QWidget *buildPopupFrame(Window &w, const DialogTemplate &tmpl, const DialogFont &font)
{
    // The widget must be the DialogWidget that createDialog made; a system-modal template blocks
    // the whole application, otherwise only an owner, if there is one, is blocked.
    auto *dialog = static_cast<DialogWidget *>(w.widget.data());
    if (tmpl.style & DS_SYSMODAL)
        dialog->setWindowModality(Qt::ApplicationModal);
    else if (dialog->parentWidget() != nullptr)
        dialog->setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // With a fixed size constraint the dialog takes exactly the menu bar plus the client frame and
    // cannot be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto *client = new QFrame(dialog);
    client->setObjectName(QStringLiteral("client"));
    client->setMouseTracking(true);
    client->setFixedSize(font.toPixelsX(tmpl.cx), font.toPixelsY(tmpl.cy));
    if (tmpl.exStyle & WS_EX_CLIENTEDGE)
        client->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // A frameless pop-up would have no visible edge, so a border is drawn through the style sheet
    // instead.
    if (!(tmpl.style & WS_CAPTION))
        dialog->setStyleSheet(QStringLiteral("v92--platform--DialogWidget { border: 2px outset palette(mid); }"));
    layout->addWidget(client);
    // The bar is non-native so it stays inside the dialog; its items are tied to w.hwnd so their
    // commands reach this dialog, and w.menu keeps the loaded menu handle.
    if (tmpl.menuId != 0) {
        auto *bar = new QMenuBar(dialog);
        bar->setNativeMenuBar(false);
        layout->setMenuBar(bar);
        w.menu = LoadMenuA(0, static_cast<UINT>(tmpl.menuId));
        fillMenuBar(bar, w.menu, w.hwnd);
    }
    // The caller stores this frame as w.client, which child dialogs later take as their parent.
    return client;
}

// An edit is named, for assistive technology, by the label on its row to its left, and by the
// heading of its column when its label sits under one: "Local Mse", "Remote Snr".
void nameEditsByLabels(const DialogTemplate &tmpl, HWND dialog)
{
    auto isText = [](const ControlTemplate &c) {
        return c.cls == WC_STATIC && !c.text.empty() && (c.style & SS_TYPEMASK) <= SS_RIGHT;
    };
    // Rows overlap only if their vertical ranges strictly intersect: a.y=10, a.cy=8 covers 10 to
    // 18, so b.y=18 is a different row.
    auto sameRow = [](const ControlTemplate &a, const ControlTemplate &b) {
        return a.y < b.y + b.cy && b.y < a.y + a.cy;
    };
    auto rowHasEdit = [&](const ControlTemplate &label) {
        return std::any_of(tmpl.controls.begin(), tmpl.controls.end(),
            [&](const ControlTemplate &c) { return c.cls == WC_EDIT && sameRow(c, label); });
    };
    for (const auto &edit : tmpl.controls) {
        if (edit.cls != WC_EDIT)
            continue;
        const ControlTemplate *label = nullptr;
        // The label ends at most 2 dialog units past the edit's left edge; of several, the one
        // with the largest x, nearest the edit, wins.
        for (const auto &l : tmpl.controls)
            if (isText(l) && sameRow(l, edit) && l.x + l.cx <= edit.x + 2 && (label == nullptr || l.x > label->x))
                label = &l;
        if (label == nullptr)
            continue;
        const ControlTemplate *heading = nullptr;
        // A heading lies wholly above the label and overlaps it horizontally; a text whose own row
        // holds an edit is a label of an earlier row and is skipped, and the lowest remaining one
        // wins.
        for (const auto &h : tmpl.controls)
            if (isText(h) && h.y + h.cy <= label->y && h.x < label->x + label->cx && label->x < h.x + h.cx &&
                !rowHasEdit(h) && (heading == nullptr || h.y > heading->y))
                heading = &h;
        // Every '&' is dropped, doubled ones included, and only the heading is trimmed.
        QString name = QString::fromLocal8Bit(label->text.c_str()).remove(QLatin1Char('&'));
        if (heading != nullptr)
            name = QString::fromLocal8Bit(heading->text.c_str()).remove(QLatin1Char('&')).trimmed() + QLatin1Char(' ') +
                name;
        // Edits whose control was not created, for an unknown class, get no name.
        if (Window *w = findWindow(GetDlgItem(dialog, edit.id))) {
            w->widget->setProperty(ACCESSIBLE_LABEL_PROPERTY, name);
            w->widget->setAccessibleName(name);
        }
    }
}

// Templates controls of an unknown class are skipped silently; naming and dialogReady run only
// after all controls exist, and the children list is copied because a dialogReady callback may
// change it.
void buildControls(const DialogTemplate &tmpl, HWND dialog, const DialogFont &font)
{
    for (const auto &c : tmpl.controls) {
        const ControlKind *kind = findControlKind(c.cls);
        if (kind == nullptr)
            continue;
        ControlCreate create{c.id, c.text, c.style, c.exStyle, font.toPixels(c.x, c.y, c.cx, c.cy), c.imageId};
        createControl(*kind, create, dialog);
    }
    nameEditsByLabels(tmpl, dialog);
    Window *w = findWindow(dialog);
    for (HWND child : std::vector<HWND>(w->children))
        if (Window *cw = findWindow(child); cw != nullptr && cw->kind->dialogReady != nullptr)
            cw->kind->dialogReady(*cw);
}

// A child dialog is placed at the template's position in its parent's client coordinates; a pop-up
// is sized by its layout first so that centring uses its real frame size.
void place(QWidget *dialog, const DialogTemplate &tmpl, const DialogFont &font, QWidget *owner)
{
    if (tmpl.style & WS_CHILD) {
        dialog->move(font.toPixelsX(tmpl.x), font.toPixelsY(tmpl.y));
        dialog->resize(font.toPixelsX(tmpl.cx), font.toPixelsY(tmpl.cy));
        return;
    }
    dialog->adjustSize();
    // Where the window system lets a program place its windows (X11): a Wayland compositor places
    // them itself and takes no position from the program.
    if (tmpl.style & DS_CENTER) {
        dialog->move(centredOver(owner, dialog->frameGeometry().size()));
    } else if (tmpl.style & DS_ABSALIGN) {
        dialog->move(font.toPixelsX(tmpl.x), font.toPixelsY(tmpl.y)); // screen coordinates
    } else {
        // By default the template's x,y are measured from the owner's top-left on screen, or from
        // the screen origin without an owner.
        const QPoint origin = owner != nullptr ? owner->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        dialog->move(origin + QPoint(font.toPixelsX(tmpl.x), font.toPixelsY(tmpl.y)));
    }
}

// The enabled, visible controls with a tab stop, in order, child dialogs' own in their place.
void collectTabStops(HWND dialog, std::vector<HWND> &out)
{
    Window *w = findWindow(dialog);
    if (w == nullptr)
        return;
    // Order follows the children list; a child dialog is entered whatever its own WS_TABSTOP, a
    // disabled or hidden one is not.
    for (HWND h : w->children) {
        Window *c = findWindow(h);
        if (c == nullptr || (c->style & WS_DISABLED) || !(c->style & WS_VISIBLE))
            continue;
        if (c->kind->isDialog)
            collectTabStops(h, out);
        else if (c->style & WS_TABSTOP)
            out.push_back(h);
    }
}

} // namespace

namespace backend {

// Returns 0 with no template, no application object, or a child template whose parent is not a
// known window.
HWND createDialog(int templateId, HWND parent, MessageTarget *target)
{
    const DialogTemplate *tmpl = findDialog(templateId);
    Window *p = findWindow(parent);
    const bool child = tmpl != nullptr && (tmpl->style & WS_CHILD);
    if (tmpl == nullptr || QApplication::instance() == nullptr || (child && p == nullptr))
        return 0;
    installInputFilter();
    const DialogFont font = dialogFont(tmpl->font, tmpl->pointSize);
    QWidget *owner = p != nullptr ? p->widget.data() : nullptr;
    // A child dialog goes inside the parent's client area, a pop-up is owned by the parent's
    // widget.
    auto *dialog = child ? new DialogWidget(p->client, Qt::Widget) : new DialogWidget(owner, popupFlags(*tmpl));
    if (child)
        dialog->setWindowFlags(Qt::Widget); // a QDialog makes itself a window unless told again
    dialog->setObjectName(QString::number(templateId));
    // Closing never deletes the widget: its lifetime follows the window handle, not the close box.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setMouseTracking(true);
    dialog->setFont(font.font);

    if (child && !(tmpl->style & WS_VISIBLE))
        dialog->hide(); // until its parent shows it, however the parent is shown
    // Registration comes before any message, since SendMessage needs the handle and Window record.
    Window &w = registerWindow(dialog, parent, 0, &dialogKind, tmpl->style, tmpl->exStyle);
    ++dialogsCreatedSoFar;
    const HWND hwnd = w.hwnd;
    w.templateId = templateId;
    w.baseUnitX = font.baseX;
    w.baseUnitY = font.baseY;
    w.font = font.font;
    w.target = target;
    w.text = tmpl->caption;
    SendMessage(hwnd, WM_NCCREATE, 0, 0);
    setWindowTitle(dialog, QString::fromLocal8Bit(tmpl->caption.c_str()));
    if (!child)
        w.client = buildPopupFrame(w, *tmpl, font);
    buildControls(*tmpl, hwnd, font);
    place(dialog, *tmpl, font, owner);

    // A nonzero WM_INITDIALOG result asks for focus on the first tab stop; the handler may destroy
    // the dialog, so the window is looked up again and 0 is returned if it is gone.
    const bool focusDefault = SendMessage(hwnd, WM_INITDIALOG, 0, 0) != 0;
    Window *alive = findWindow(hwnd);
    if (alive == nullptr)
        return 0;
    if (focusDefault)
        if (HWND first = GetNextDlgTabItem(hwnd, 0, FALSE))
            SetFocus(first);
    // Shown after its initialisation only if its visible style is still set.
    if (alive->style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOWNORMAL);
    return hwnd;
}

} // namespace backend

namespace testing {
int dialogsCreated() { return dialogsCreatedSoFar; }
} // namespace testing

} // namespace v92::platform

// The stops wrap around: with [A,B,C], previous from A is (0+3-1)%3=2, C, and next from C is
// (2+1)%3=0, A; a handle not among the stops, such as 0, gives the last stop for previous and the
// first otherwise.
HWND GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    std::vector<HWND> stops;
    v92::platform::collectTabStops(hDlg, stops);
    if (stops.empty())
        return 0;
    const auto at = std::find(stops.begin(), stops.end(), hCtl);
    if (at == stops.end())
        return bPrevious ? stops.back() : stops.front();
    const auto index = static_cast<size_t>(at - stops.begin());
    return bPrevious ? stops[(index + stops.size() - 1) % stops.size()] : stops[(index + 1) % stops.size()];
}
