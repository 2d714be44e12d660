// Edits: one line of text. An edit the user can type into keeps its text whole and scrolls it; one
// that is read-only or disabled shows it fitted, as a static does.
#include "control_kind.h"
#include "text_fit.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace v92::platform {
namespace {

bool typable(const Window &w) { return !(w.style & (ES_READONLY | WS_DISABLED)); }

QWidget *create(const ControlCreate &c, QWidget *host)
{
    auto *edit = new QLineEdit(host);
    if (c.style & ES_NUMBER)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setReadOnly((c.style & ES_READONLY) != 0);
    return edit;
}

void showText(Window &w)
{
    auto *edit = static_cast<QLineEdit *>(w.widget.data());
    const QString text = QString::fromLocal8Bit(w.text.c_str());
    if (!typable(w)) {
        showFitted(edit, text, w.font);
        return;
    }
    edit->setFont(w.font);
    edit->setToolTip(QString());
    edit->setText(text);
    edit->setCursorPosition(0); // a new text shows from its start, as an edit does
}

void readText(Window &w)
{
    if (typable(w))
        w.text = static_cast<QLineEdit *>(w.widget.data())->text().toLocal8Bit().toStdString();
}

bool proc(Window &w, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT &result)
{
    auto *edit = static_cast<QLineEdit *>(w.widget.data());
    switch (msg) {
    case EM_SETSEL: {
        const int length = static_cast<int>(edit->text().size());
        const int start = static_cast<int>(static_cast<intptr_t>(wParam));
        const int end = lParam < 0 ? length : static_cast<int>(lParam);
        if (start < 0)
            edit->deselect();
        else
            edit->setSelection(start, std::min(end, length) - start);
        result = 0;
        return true;
    }
    case EM_LIMITTEXT: {
        // The limit is for typing; the text shown stays as it is, from its start.
        const int limit = wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam);
        if (edit->maxLength() != limit) {
            const int cursor = edit->cursorPosition();
            edit->setMaxLength(limit);
            edit->setCursorPosition(cursor);
        }
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

const ControlKind editKind{
    .className = "Edit", .create = create, .showText = showText, .readText = readText, .proc = proc};

} // namespace v92::platform
