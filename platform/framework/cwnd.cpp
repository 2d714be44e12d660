#include "cwnd.h"
#include "cwinapp.h"
#include "ddx.h"

#include <map>
#include <memory>

namespace {
// Objects bound to windows. Permanent ones belong to the program (members, dialogs);
// temporary ones are made by FromHandle for windows that have none and live until the
// window goes away.
std::map<HWND, CWnd *> &permanentMap()
{
    static std::map<HWND, CWnd *> m;
    return m;
}
std::map<HWND, std::unique_ptr<CWnd>> &temporaryMap()
{
    static std::map<HWND, std::unique_ptr<CWnd>> m;
    return m;
}
} // namespace

void v92::platform::onWindowDestroyed(HWND hwnd)
{
    auto &perm = permanentMap();
    if (auto it = perm.find(hwnd); it != perm.end()) {
        it->second->m_hWnd = 0;
        perm.erase(it);
    }
    temporaryMap().erase(hwnd);
}

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

namespace {
// The message loop offers each mouse message to the objects of the window it is for and of
// the windows above it, up to the dialog, until one uses it up.
BOOL WalkPreTranslateTree(MSG *pMsg)
{
    for (HWND h = pMsg->hwnd; h != 0; h = ::GetParent(h)) {
        auto it = permanentMap().find(h);
        if (it != permanentMap().end() && it->second->PreTranslateMessage(pMsg))
            return TRUE;
    }
    return FALSE;
}
} // namespace

CWnd::CWnd()
{
    static const bool hooked = [] {
        v92::platform::setPreTranslateHook(WalkPreTranslateTree);
        return true;
    }();
    (void)hooked;
}

CWnd::~CWnd()
{
    if (m_hWnd != 0) {
        v92::platform::setMessageTarget(m_hWnd, nullptr);
        permanentMap().erase(m_hWnd);
    }
}

CWnd *CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == 0 || !::IsWindow(hWnd))
        return nullptr;
    if (auto it = permanentMap().find(hWnd); it != permanentMap().end())
        return it->second;
    auto &temp = temporaryMap()[hWnd];
    if (!temp) {
        temp = std::make_unique<CWnd>();
        temp->m_hWnd = hWnd;
    }
    return temp.get();
}

void CWnd::Attach(HWND hWnd)
{
    temporaryMap().erase(hWnd);
    m_hWnd = hWnd;
    permanentMap()[hWnd] = this;
    v92::platform::setMessageTarget(hWnd, this);
}

HWND CWnd::Detach()
{
    const HWND h = m_hWnd;
    if (h != 0) {
        v92::platform::setMessageTarget(h, nullptr);
        permanentMap().erase(h);
    }
    m_hWnd = 0;
    return h;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd *pParent)
{
    const HWND h = ::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID));
    if (h == 0)
        return FALSE;
    Attach(h);
    return TRUE;
}

CWnd *CWnd::GetDlgItem(int nID) const { return FromHandle(::GetDlgItem(m_hWnd, nID)); }

void CWnd::GetWindowText(CString &text) const
{
    const int n = ::GetWindowTextLengthA(m_hWnd);
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    ::GetWindowTextA(m_hWnd, buffer.data(), n + 1);
    buffer.resize(static_cast<size_t>(n));
    text = CString(buffer);
}

BOOL CWnd::ModifyStyle(DWORD dwRemove, DWORD dwAdd, UINT /*nFlags*/)
{
    const DWORD before = GetStyle();
    const DWORD after = (before & ~dwRemove) | dwAdd;
    if (after == before)
        return FALSE;
    // Only the visible bit acts at once; other styles of ours are fixed at creation.
    if ((before ^ after) & WS_VISIBLE)
        ::ShowWindow(m_hWnd, (after & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
    return TRUE;
}

CWnd *CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }

int CWnd::MessageBox(LPCSTR text, LPCSTR caption, UINT type)
{
    return ::MessageBoxA(m_hWnd, text, caption != nullptr ? caption : AfxGetAppName(), type);
}

BOOL CWnd::UpdateData(BOOL bSaveAndValidate)
{
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const CDataExchange::Failure &) {
        return FALSE;
    }
    return TRUE;
}

void CWnd::DoDataExchange(CDataExchange *) {}

BOOL CWnd::PreTranslateMessage(MSG *) { return FALSE; }

LRESULT CWnd::windowProc(UINT msg, WPARAM wParam, LPARAM lParam) { return WindowProc(msg, wParam, lParam); }

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    const CurrentMessage saved = m_current;
    m_current = {message, wParam, lParam};
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    m_current = saved;
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT *pResult)
{
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *pResult = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (OnNotify(wParam, lParam, &r)) {
            *pResult = r;
            return TRUE;
        }
        return FALSE;
    }
    for (const AFX_MSGMAP *map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->pfn != nullptr; ++e) {
            if (e->nMessage == message && message != WM_COMMAND) {
                *pResult = e->pfn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const UINT code = HIWORD(wParam);
    for (const AFX_MSGMAP *map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->pfn != nullptr; ++e) {
            // A menu command (code 0) and a button click (BN_CLICKED, also 0) match alike.
            if (e->nMessage == WM_COMMAND && e->nID == id && e->nCode == code) {
                e->pfn(this, wParam, lParam);
                return TRUE;
            }
        }
    }
    return FALSE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT *) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return v92::platform::defaultWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }
