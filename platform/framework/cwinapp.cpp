/*
 * Keeps the most recently constructed application object in a file-scope pointer and builds the
 * global helpers on it. AfxWinMain starts the window system and names the application after the
 * executable when no name was given. It then runs InitInstance, followed by ExitInstance on
 * failure or by the window system's loop.
 */
#include "cwinapp.h"
#include "backend.h"
#include "winbase.h"

#include <string>

namespace {
CWinApp *g_app = nullptr;

// The program's file name without its folder and extension.
std::string ModuleTitle()
{
    char path[4096] = {};
    const DWORD n = ::GetModuleFileNameA(0, path, sizeof path);
    std::string name(path, n);
    // npos + 1 wraps to 0, so a path without separators keeps its whole name.
    name = name.substr(name.find_last_of("/\\") + 1);
    // A dot at position 0 is kept, so ".hidden" stays whole, while "/usr/bin/tool.exe" gives
    // "tool".
    if (const auto dot = name.find_last_of('.'); dot != std::string::npos && dot != 0)
        name.resize(dot);
    return name;
}
} // namespace

CWinApp::CWinApp(LPCSTR lpszAppName)
{
    if (lpszAppName != nullptr) {
        m_appName = lpszAppName;
        m_pszAppName = m_appName.c_str();
    }
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

IMPLEMENT_DYNAMIC(CWinApp, CCmdTarget)

// The framework leaves the Help command to each application's own map.
BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return 0; }
void CWinApp::OnHelp()
{
    CWnd *main = AfxGetMainWnd();
    const HWND front = ::GetForegroundWindow();
    // Help opens over the foreground window, falling back to the main window, else no owner at
    // all.
    const HWND over = front != 0 ? front : (main != nullptr ? main->m_hWnd : 0);
    if (m_pszHelpFilePath == nullptr) {
        m_helpFilePath = std::string("man:") + AfxGetAppName() + "(1)";
        m_pszHelpFilePath = m_helpFilePath.c_str();
    }
    ::WinHelpA(over, m_pszHelpFilePath, HELP_FINDER, 0);
}

HICON CWinApp::LoadIcon(UINT nIDResource) const { return ::LoadIconA(0, nIDResource); }

CWinApp *AfxGetApp() { return g_app; }
CWnd *AfxGetMainWnd() { return g_app != nullptr ? g_app->m_pMainWnd : nullptr; }

LPCSTR AfxGetAppName()
{
    if (g_app != nullptr && g_app->m_pszAppName != nullptr)
        return g_app->m_pszAppName;
    // Computed once on first use and kept for the program's lifetime, so the returned pointer
    // stays valid.
    static const std::string title = ModuleTitle();
    return title.c_str();
}

void AfxEnableControlContainer() {}

BOOL AfxHelpEnabled()
{
    AFX_CMDHANDLERINFO info{};
    // Passing handler info only asks whether a map entry for ID_HELP exists; no handler runs.
    return g_app != nullptr && g_app->OnCmdMsg(ID_HELP, CN_COMMAND, nullptr, &info);
}

int AfxMessageBox(LPCSTR lpszText, UINT nType, UINT /*nIDHelp*/)
{
    if ((nType & MB_ICONMASK) == 0)
        nType |= MB_ICONEXCLAMATION;
    // The framework's safe owner: the main window's pop-up that is active now, so a dialog's own
    // validation speaks over that dialog, not over the main window behind it.
    CWnd *owner = AfxGetMainWnd();
    const HWND hOwner = owner != nullptr ? ::GetLastActivePopup(owner->m_hWnd) : 0;
    return ::MessageBoxA(hOwner, lpszText, AfxGetAppName(), nType);
}

int AfxWinMain(int argc, char **argv)
{
    v92::platform::backend::WindowSystem windowSystem(argc, argv);
    CWinApp *theApp = AfxGetApp();
    if (theApp == nullptr)
        return 1;
    // Filled before InitInstance, so everything it calls sees the name.
    if (theApp->m_pszAppName == nullptr) {
        theApp->m_appName = ModuleTitle();
        theApp->m_pszAppName = theApp->m_appName.c_str();
    }
    if (!theApp->InitInstance())
        return theApp->ExitInstance();
    return windowSystem.run();
}
