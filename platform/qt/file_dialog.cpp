// The open-file dialog on Qt's file dialog.
#include "cfiledialog.h"
#include "seams.h"
#include "window_table.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace v92::platform::testing {
namespace {
FileDialogResponder &responder()
{
    static FileDialogResponder r;
    return r;
}
} // namespace
void setFileDialogResponder(FileDialogResponder r) { responder() = std::move(r); }
} // namespace v92::platform::testing

CFileDialog::CFileDialog(
    BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags, LPCSTR lpszFilter, CWnd *pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt), m_strFileName(lpszFileName), m_dwFlags(dwFlags),
      m_strFilter(lpszFilter), m_pParentWnd(pParentWnd)
{
}

INT_PTR CFileDialog::DoModal()
{
    const HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : 0;
    if (auto &respond = v92::platform::testing::responder()) {
        auto chosen = respond({owner, m_strFileName.str(), m_strFilter.str(), m_dwFlags});
        if (!chosen)
            return IDCANCEL;
        m_strPathName = CString(*chosen);
        return IDOK;
    }

    // "name|pattern|" pairs become Qt's "name (pattern)" entries.
    QStringList filters;
    const QStringList parts = QString::fromLocal8Bit(m_strFilter.GetString()).split('|');
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            filters << QStringLiteral("%1 (%2)").arg(parts[i], QString(parts[i + 1]).replace(';', ' '));

    // A Windows folder such as "c:\windows\media" does not exist here: the dialog then opens
    // in the program's own folder, where its sounds are, with the same pattern.
    QString initial = QString::fromLocal8Bit(m_strFileName.GetString());
    initial.replace('\\', '/');
    const QFileInfo info(initial);
    QString folder = info.path();
    if (folder.isEmpty() || folder == "." || !QFileInfo(folder).isDir())
        folder = QCoreApplication::applicationDirPath();
    const QString name = info.fileName();

    QWidget *ownerWidget = nullptr;
    if (auto *w = v92::platform::findWindow(owner))
        ownerWidget = w->widget;
    QFileDialog dialog(ownerWidget, QString(), folder, filters.join(QStringLiteral(";;")));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile); // the name need not exist yet
    dialog.setAcceptMode(m_bOpenFileDialog ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if (!m_strDefExt.IsEmpty())
        dialog.setDefaultSuffix(QString::fromLocal8Bit(m_strDefExt.GetString()));
    if (!name.contains('*') && !name.contains('?'))
        dialog.selectFile(name);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return IDCANCEL;
    m_strPathName = CString(QDir::toNativeSeparators(dialog.selectedFiles().first()).toLocal8Bit().toStdString());
    return IDOK;
}
