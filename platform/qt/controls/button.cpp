// Buttons: push buttons, whose click is WM_COMMAND to their parent, and group boxes, which only
// frame the controls inside them.
#include "control_kind.h"
#include "text_fit.h"

#include <QGroupBox>
#include <QPushButton>

namespace v92::platform {
namespace {

QWidget *create(const ControlCreate &c, QWidget *host)
{
    if ((c.style & BS_TYPEMASK) == BS_GROUPBOX) {
        auto *box = new QGroupBox(host);
        // Drawn under the controls it frames, and never catching a click meant for them.
        box->setAttribute(Qt::WA_TransparentForMouseEvents);
        box->lower();
        return box;
    }
    auto *button = new QPushButton(host);
    button->setAutoDefault(false);
    button->setDefault((c.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
    QObject::connect(button, &QPushButton::clicked, button, [button] {
        const HWND self = findHandle(button);
        if (Window *w = findWindow(self))
            SendMessage(
                w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->ctrlId), BN_CLICKED), static_cast<LPARAM>(self));
    });
    return button;
}

void showText(Window &w)
{
    const QString text = QString::fromLocal8Bit(w.text.c_str());
    if (auto *box = qobject_cast<QGroupBox *>(w.widget.data())) {
        box->setTitle(text);
        box->setAccessibleName(QString(text).remove(QLatin1Char('&')));
        return;
    }
    showFitted(w.widget, text, w.font);
}

} // namespace

const ControlKind buttonKind{.className = "Button", .create = create, .showText = showText};

} // namespace v92::platform
