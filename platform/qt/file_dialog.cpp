// The open-file dialog on Qt's file dialog.
#include "commdlg.h"
#include "dismissal.h"
#include "end_request.h"
#include "program_folders.h"
#include "seams.h"
#include "window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <utility>

#include <cstring>

namespace v92::platform::testing {
namespace {
FileDialogResponder &responder()
{
    static FileDialogResponder r;
    return r;
}
} // namespace
FileDialogResponder setFileDialogResponder(FileDialogResponder r) { return std::exchange(responder(), std::move(r)); }
} // namespace v92::platform::testing

namespace {

// The API's filter, "name\0patterns\0...\0", as Qt's "name (patterns)" entries. A name that already
// shows its patterns, as "Wave Files (*.wav)" does, is not given them twice.
QStringList qtFilters(LPCSTR filter)
{
    QStringList filters;
    for (const char *p = filter; p != nullptr && *p != '\0';) {
        const QString name = QString::fromLocal8Bit(p);
        p += std::strlen(p) + 1;
        if (*p == '\0')
            break; // a name without patterns ends the list
        const QString patterns = QString::fromLocal8Bit(p).replace(QLatin1Char(';'), QLatin1Char(' '));
        p += std::strlen(p) + 1;
        filters << (name.endsWith(QStringLiteral("(%1)").arg(patterns))
                ? name
                : QStringLiteral("%1 (%2)").arg(name, patterns));
    }
    return filters;
}

// The size, type and date columns as wide as what they show, the name taking the rest: at the
// dialog's own widths they were cut to "60....KiB" and "WAV...dio".
void showColumnsWhole(QFileDialog &dialog)
{
    auto *details = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (details == nullptr)
        return;
    QHeaderView *header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

QString asPath(const std::string &initial)
{
    QString path = QString::fromLocal8Bit(initial.c_str());
    return path.replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// A Windows folder such as "c:\windows\media" does not exist here: the dialog then opens where the
// program's own sounds are, with the same pattern.
QString startFolder(const std::string &initial)
{
    const QString folder = QFileInfo(asPath(initial)).path();
    if (folder.isEmpty() || folder == QLatin1String(".") || !QFileInfo(folder).isDir())
        return v92::platform::ownSoundsFolder();
    return folder;
}

bool copyOut(OPENFILENAMEA *ofn, const std::string &path)
{
    if (ofn->lpstrFile == nullptr || path.size() + 1 > ofn->nMaxFile)
        return false;
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    return true;
}

} // namespace

BOOL GetOpenFileNameA(OPENFILENAMEA *ofn)
{
    using namespace v92::platform;
    if (ofn == nullptr || ofn->lStructSize < sizeof(OPENFILENAMEA))
        return FALSE;
    const std::string initial = ofn->lpstrFile != nullptr ? ofn->lpstrFile : "";
    if (auto &respond = testing::responder()) {
        std::string filter;
        for (const char *p = ofn->lpstrFilter; p != nullptr && *p != '\0'; p += std::strlen(p) + 1)
            filter += std::string(p) + "|";
        auto chosen = respond({ofn->hwndOwner, initial, filter, ofn->Flags});
        return chosen && copyOut(ofn, *chosen) ? TRUE : FALSE;
    }
    if (endRequested())
        return FALSE; // the program is ending: as if cancelled

    const QFileInfo info(asPath(initial));
    const QString folder = startFolder(initial);
    const QString name = info.fileName();

    QWidget *owner = nullptr;
    if (Window *w = findWindow(ofn->hwndOwner))
        owner = w->widget;
    QFileDialog dialog(owner, QString::fromLocal8Bit(ofn->lpstrTitle != nullptr ? ofn->lpstrTitle : ""), folder,
        qtFilters(ofn->lpstrFilter).join(QStringLiteral(";;")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile); // the name need not exist yet
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (ofn->lpstrDefExt != nullptr)
        dialog.setDefaultSuffix(QString::fromLocal8Bit(ofn->lpstrDefExt));
    if (!name.contains(QLatin1Char('*')) && !name.contains(QLatin1Char('?')))
        dialog.selectFile(name);
    showColumnsWhole(dialog);
    if (dismissingDialogs())
        scheduleDismissal(&dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return FALSE;
    return copyOut(ofn, QDir::toNativeSeparators(dialog.selectedFiles().first()).toLocal8Bit().toStdString()) ? TRUE
                                                                                                              : FALSE;
}

std::string v92::platform::testing::fileDialogStartFolder(const std::string &initialFileName)
{
    return startFolder(initialFileName).toStdString();
}
