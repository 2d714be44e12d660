// CWinApp: the application object. Its InitInstance runs the program.
#pragma once

#include "afxres.h"
#include "cwnd.h"

#include <string>

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)

public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // The application title: the name given at construction, else the executable's file name
    // without its extension.
    LPCSTR m_pszAppName = nullptr;
    CWnd *m_pMainWnd = nullptr;
    // The application's help: its manual page, "man:NAME(1)" for the application name NAME unless
    // set before the first Help.
    LPCSTR m_pszHelpFilePath = nullptr;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    HICON LoadIcon(UINT nIDResource) const;
    // The three-dimensional control look: every control has it here.
    BOOL Enable3dControlsStatic() { return TRUE; }

    static const AFX_MSGMAP *GetThisMessageMap();

protected:
    const AFX_MSGMAP *GetMessageMap() const override;
    // The framework's help handler: opens the application's help (its manual page) over the
    // window in front.
    void OnHelp();

private:
    friend int AfxWinMain(int argc, char **argv);
    std::string m_appName;
    std::string m_helpFilePath;
};

CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
LPCSTR AfxGetAppName();
// Control containment: nothing to enable here, every dialog can hold any control.
void AfxEnableControlContainer();
// Whether the application handles the Help command (dialogs then offer Help).
BOOL AfxHelpEnabled();
// The application's message box: OK button, warning icon unless another is asked for, the
// application title as caption.
int AfxMessageBox(LPCSTR lpszText, UINT nType = MB_OK, UINT nIDHelp = 0);
// Starts the application: the window system, then InitInstance of the one application object.
int AfxWinMain(int argc, char **argv);
