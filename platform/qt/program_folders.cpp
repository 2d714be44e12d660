#include "program_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace v92::platform {

QStringList soundFolders()
{
    const QString programs = QCoreApplication::applicationDirPath();
    QStringList folders{programs};
    const QString installed = QDir(programs).filePath(QStringLiteral("../share/v92desk/sounds"));
    if (QFileInfo(installed).isDir())
        folders << QDir::cleanPath(installed);
    return folders;
}

QString desktopEntryName() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

} // namespace v92::platform
