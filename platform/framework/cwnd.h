// CCmdTarget and CWnd: a framework object bound to a window handle, whose messages go through its
// class's message map.
#pragma once

#include "cobject.h"
#include "cstring.h"
#include "msgmap.h"
#include "winuser.h"

#include <memory>

class CDataExchange;
class CDC;
class CFont;
namespace v92::platform::backend {
class MessageTarget;
}

class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    static const AFX_MSGMAP *GetThisMessageMap();

    // Runs the handler of a command from the map. With handler info the handler is only found, not
    // run: the info names it and the answer says whether there is one.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void *pExtra, AFX_CMDHANDLERINFO *pHandlerInfo);

protected:
    virtual const AFX_MSGMAP *GetMessageMap() const;
};

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

public:
    CWnd();
    ~CWnd() override;
    CWnd(const CWnd &) = delete;
    CWnd &operator=(const CWnd &) = delete;

    HWND m_hWnd = 0;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object of a window: its own, else a temporary one that lives while the window does.
    static CWnd *FromHandle(HWND hWnd);

    CWnd *GetDlgItem(int nID) const;
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    CWnd *GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
    void SetWindowText(LPCSTR text) { ::SetWindowTextA(m_hWnd, text); }
    void GetWindowText(CString &text) const;
    int GetWindowTextLength() const { return ::GetWindowTextLengthA(m_hWnd); }
    void SetDlgItemText(int nID, LPCSTR text) { ::SetWindowTextA(::GetDlgItem(m_hWnd, nID), text); }
    BOOL EnableWindow(BOOL bEnable = TRUE) { return ::EnableWindow(m_hWnd, bEnable); }
    BOOL IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    BOOL SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongStyle(m_hWnd)); }
    BOOL ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT nFlags = 0);
    void GetClientRect(RECT *rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT *rect) const { ::GetWindowRect(m_hWnd, rect); }
    CWnd *SetFocus();
    virtual BOOL DestroyWindow();

    // The client area's device context, released with ReleaseDC; null when the window has none.
    CDC *GetDC();
    int ReleaseDC(CDC *pDC);
    // Draws the window's text in the font from now on (and at once with bRedraw).
    void SetFont(CFont *pFont, BOOL bRedraw = TRUE);

    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::SendMessage(m_hWnd, msg, wParam, lParam);
    }
    BOOL PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0)
    {
        return ::PostMessage(m_hWnd, msg, wParam, lParam);
    }
    UINT_PTR SetTimer(UINT_PTR nIDEvent, UINT nElapse, void *lpfnTimer)
    {
        return ::SetTimer(m_hWnd, nIDEvent, nElapse, lpfnTimer);
    }
    BOOL KillTimer(UINT_PTR nIDEvent) { return ::KillTimer(m_hWnd, nIDEvent); }

    // A window's own message box: the application's name as caption unless one is given.
    int MessageBox(LPCSTR text, LPCSTR caption = nullptr, UINT type = MB_OK);

    // Data exchange between the controls and the members; FALSE when validation failed.
    BOOL UpdateData(BOOL bSaveAndValidate = TRUE);

    // Binds an existing control of the dialog to this object.
    BOOL SubclassDlgItem(UINT nID, CWnd *pParent);
    // Binds this object to a window that has none.
    BOOL Attach(HWND hWnd);
    HWND Detach();

    virtual BOOL PreTranslateMessage(MSG *pMsg);
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    static const AFX_MSGMAP *GetThisMessageMap();

protected:
    const AFX_MSGMAP *GetMessageMap() const override;
    virtual void DoDataExchange(CDataExchange *pDX);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The colours a control is painted in: the standard look unless a handler says otherwise.
    HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor);
    // The window is going: the base handling of WM_DESTROY.
    void OnDestroy() { Default(); }
    // The default handling of the message being handled now.
    LRESULT Default();
    // Searches the message map; TRUE with the handler's result when an entry matched.
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult);
    // What a window made for this object sends its messages to.
    v92::platform::backend::MessageTarget *GetProcedure() const;

private:
    // What the layer delivers the window's messages to; it hands them to WindowProc.
    class Procedure;
    std::unique_ptr<Procedure> m_procedure;

    struct CurrentMessage {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    CurrentMessage m_current{};
};
