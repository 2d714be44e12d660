// Help: the programs' help is their manual page, opened with the desktop's viewer of such pages
// (a "man:" address, as yelp and KDE's help centre take it).
#include "seams.h"
#include "window.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QUrl>

#include <string>
#include <utility>

namespace v92::platform::testing {
namespace {
UrlOpener &opener()
{
    static UrlOpener o;
    return o;
}
} // namespace
UrlOpener setUrlOpener(UrlOpener o) { return std::exchange(opener(), std::move(o)); }
} // namespace v92::platform::testing

BOOL WinHelpA(HWND hWndMain, LPCSTR lpszHelp, UINT /*uCommand*/, UINT_PTR /*dwData*/)
{
    using namespace v92::platform::testing;
    if (lpszHelp == nullptr || *lpszHelp == '\0')
        return FALSE;
    const std::string address = lpszHelp;
    const bool opened = opener() ? opener()(address) : QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    if (opened)
        return TRUE;
    // No viewer here: the page can still be read in a terminal.
    std::string page = address;
    if (page.rfind("man:", 0) == 0)
        page = page.substr(4);
    if (const auto paren = page.find('('); paren != std::string::npos)
        page.resize(paren);
    const std::string text = "This desktop has no viewer for the manual. Read it in a terminal: man " + page;
    const std::string caption = QCoreApplication::applicationName().toStdString();
    ::MessageBoxA(v92::platform::findWindow(hWndMain) != nullptr ? hWndMain : 0, text.c_str(), caption.c_str(), MB_OK);
    return FALSE;
}
