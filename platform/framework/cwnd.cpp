#include "cwnd.h"
#include "backend.h"
#include "cdc.h"
#include "cwinapp.h"
#include "ddx.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// Objects bound to windows. Permanent ones belong to the program (members, dialogs); temporary
// ones are made by FromHandle for windows that have none and go with their windows.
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

// The message loop offers each mouse message to the objects of the window it is for and of the
// windows above it, up to the dialog, until one uses it up.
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

class CWnd::Procedure final : public v92::platform::backend::MessageTarget {
public:
    explicit Procedure(CWnd &wnd) : m_wnd(wnd) {}

    LRESULT windowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        // A window made for this object announces itself with its first message.
        if (msg == WM_NCCREATE && m_wnd.m_hWnd == 0)
            m_wnd.Attach(hwnd);
        const LRESULT result = m_wnd.WindowProc(msg, wParam, lParam);
        // The last message of a window: the object lets go of it.
        if (msg == WM_NCDESTROY && m_wnd.m_hWnd == hwnd)
            m_wnd.Detach();
        return result;
    }

private:
    CWnd &m_wnd;
};

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void *, AFX_CMDHANDLERINFO *pHandlerInfo)
{
    const AFX_MSGMAP_ENTRY *entry = AfxFindMessageEntry(GetMessageMap(), WM_COMMAND, static_cast<UINT>(nCode), nID);
    if (entry == nullptr)
        return FALSE;
    if (pHandlerInfo != nullptr) {
        pHandlerInfo->pTarget = this;
        pHandlerInfo->pEntry = entry;
        return TRUE;
    }
    entry->pfn(this, MAKEWPARAM(static_cast<WORD>(nID), static_cast<WORD>(nCode)), 0);
    return TRUE;
}

const AFX_MSGMAP *CCmdTarget::GetThisMessageMap()
{
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, &entries[0]};
    return &map;
}
const AFX_MSGMAP *CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

IMPLEMENT_DYNAMIC(CCmdTarget, CObject)
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_procedure(std::make_unique<Procedure>(*this))
{
    static const bool hooked = [] {
        v92::platform::backend::setPreTranslateHook(WalkPreTranslateTree);
        return true;
    }();
    (void)hooked;
}

CWnd::~CWnd() { Detach(); }

v92::platform::backend::MessageTarget *CWnd::GetProcedure() const { return m_procedure.get(); }

CWnd *CWnd::FromHandle(HWND hWnd)
{
    if (hWnd == 0 || !::IsWindow(hWnd))
        return nullptr;
    if (auto it = permanentMap().find(hWnd); it != permanentMap().end())
        return it->second;
    auto &temporaries = temporaryMap();
    if (auto it = temporaries.find(hWnd); it != temporaries.end())
        return it->second.get();
    // Handles are never reused, so objects of windows that are gone are only dropped here.
    std::erase_if(temporaries, [](const auto &entry) { return !::IsWindow(entry.first); });
    auto &temp = temporaries[hWnd];
    temp = std::make_unique<CWnd>();
    temp->m_hWnd = hWnd;
    return temp.get();
}

BOOL CWnd::Attach(HWND hWnd)
{
    if (hWnd == 0 || m_hWnd != 0)
        return FALSE;
    temporaryMap().erase(hWnd);
    m_hWnd = hWnd;
    permanentMap()[hWnd] = this;
    v92::platform::backend::setMessageTarget(hWnd, m_procedure.get());
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND h = m_hWnd;
    if (h != 0) {
        v92::platform::backend::setMessageTarget(h, nullptr);
        permanentMap().erase(h);
    }
    m_hWnd = 0;
    return h;
}

BOOL CWnd::SubclassDlgItem(UINT nID, CWnd *pParent)
{
    return Attach(::GetDlgItem(pParent->m_hWnd, static_cast<int>(nID)));
}

BOOL CWnd::DestroyWindow() { return m_hWnd != 0 ? ::DestroyWindow(m_hWnd) : FALSE; }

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
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        LRESULT r = 0;
        if (!OnNotify(wParam, lParam, &r))
            return FALSE;
        *pResult = r;
        return TRUE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // Every control colour message reaches the one WM_CTLCOLOR handler, with the kind of control.
        const AFX_MSGMAP_ENTRY *entry = AfxFindMessageEntry(GetMessageMap(), WM_CTLCOLOR, 0, 0);
        if (entry == nullptr)
            return FALSE;
        CDC dc;
        dc.m_hDC = static_cast<HDC>(wParam);
        AFX_CTLCOLOR args{&dc, FromHandle(static_cast<HWND>(lParam)), message - WM_CTLCOLORMSGBOX};
        *pResult = entry->pfn(this, reinterpret_cast<WPARAM>(&args), 0);
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY *entry = AfxFindMessageEntry(GetMessageMap(), message, 0, 0);
    if (entry == nullptr)
        return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam), nullptr, nullptr); }

BOOL CWnd::OnNotify(WPARAM, LPARAM, LRESULT *) { return FALSE; }

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

HBRUSH CWnd::OnCtlColor(CDC *, CWnd *, UINT) { return static_cast<HBRUSH>(Default()); }

namespace {
// The objects of the device contexts GetDC hands out until ReleaseDC: kept and reused, as a plot
// takes and gives back a context twenty times a second.
std::vector<std::unique_ptr<CDC>> &windowContexts()
{
    static std::vector<std::unique_ptr<CDC>> pool;
    return pool;
}
} // namespace

CDC *CWnd::GetDC()
{
    const HDC hdc = ::GetDC(m_hWnd);
    if (hdc == 0)
        return nullptr;
    auto &pool = windowContexts();
    auto free = std::find_if(pool.begin(), pool.end(), [](const auto &dc) { return dc->m_hDC == 0; });
    if (free == pool.end()) {
        pool.push_back(std::make_unique<CDC>());
        free = pool.end() - 1;
    }
    (*free)->m_hDC = hdc;
    return free->get();
}

int CWnd::ReleaseDC(CDC *pDC)
{
    if (pDC == nullptr)
        return 0;
    const int released = ::ReleaseDC(m_hWnd, pDC->m_hDC);
    pDC->m_hDC = 0; // back in the pool
    return released;
}

void CWnd::SetFont(CFont *pFont, BOOL bRedraw)
{
    SendMessage(WM_SETFONT, pFont != nullptr ? static_cast<WPARAM>(pFont->m_hObject) : 0, bRedraw);
}

LRESULT CWnd::Default() { return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam); }
