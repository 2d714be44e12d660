/*
 * Holds one shared setting that makes dialogs close themselves. Tests call dismissDialogsAfter to
 * set the delay and the picture folder, and nameNextDialog to name the next picture.
 * scheduleDismissal spends that name on one dialog, and after the delay saves the dialog's picture
 * and closes it.
 */
#include "dismissal.h"
#include "seams.h"

#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>

namespace v92::platform {
namespace {
// An afterMs of -1 means dialogs stay open; dismissingDialogs tests for 0 or more, so 0 dismisses
// a dialog as soon as its loop handles timers.
struct Dismissal {
    int afterMs = -1;
    std::string folder;
    std::string nextName;
};
Dismissal &dismissal()
{
    static Dismissal d;
    return d;
}
} // namespace

bool dismissingDialogs() { return dismissal().afterMs >= 0; }

void scheduleDismissal(QWidget *dialog)
{
    QPointer<QWidget> target(dialog);
    // The name is taken and cleared, so only the next scheduled dialog gets it; later ones have an
    // empty name and are closed without a picture.
    const std::string name = std::exchange(dismissal().nextName, std::string());
    // The dialog is the timer's context, so the call is dropped if the dialog is deleted before
    // the delay ends.
    QTimer::singleShot(dismissal().afterMs, dialog, [target, name] {
        if (!target)
            return;
        // A picture is saved only when both a name and a folder are set; the file is the name plus
        // ".png" in that folder.
        if (!name.empty() && !dismissal().folder.empty())
            target->grab().save(
                QDir(QString::fromStdString(dismissal().folder)).filePath(QString::fromStdString(name) + ".png"));
        target->close(); // Escape's work: a menu chooses nothing, a dialog is cancelled
    });
}

namespace testing {
void dismissDialogsAfter(int milliseconds, const std::string &folder)
{
    dismissal().afterMs = milliseconds;
    dismissal().folder = folder;
}
void nameNextDialog(const std::string &name) { dismissal().nextName = name; }
} // namespace testing

} // namespace v92::platform
