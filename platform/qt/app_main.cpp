// The start of a program: the window system, then the application object's InitInstance.
#include "cwinapp.h"
#include "screenshots.h"

#include <QApplication>

int AfxWinMain(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A program ends when InitInstance returns, not when its last window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    CWinApp *theApp = AfxGetApp();
    if (theApp == nullptr)
        return 1;
    if (theApp->m_pszAppName == nullptr)
        theApp->m_pszAppName = platform::applicationTitle();
    platform::startScreenshotsFromEnvironment();
    if (!theApp->InitInstance())
        return theApp->ExitInstance();
    return app.exec();
}
