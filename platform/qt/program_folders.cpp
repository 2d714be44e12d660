#include "program_folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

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

QString desktopDisplayName()
{
    const QString file = desktopEntryName() + QStringLiteral(".desktop");
    QStringList candidates{
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/applications/") + file)};
    for (const QString &dir : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        candidates << QDir(dir).filePath(file);
    for (const QString &candidate : candidates) {
        if (!QFileInfo(candidate).isFile())
            continue;
        QSettings entry(candidate, QSettings::IniFormat);
        const QString name = entry.value(QStringLiteral("Desktop Entry/Name")).toString();
        if (!name.isEmpty())
            return name;
    }
    return desktopEntryName();
}

} // namespace v92::platform
