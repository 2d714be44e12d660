// Message maps: a table per class that binds messages, commands and timer ticks to handler methods,
// searched from the most derived class to its bases.
#pragma once

#include "winuser.h"

class CCmdTarget;

// The handler is a function that casts the target back to the class of the map and calls the member
// with the arguments unpacked from the message.
using AFX_PMSG = LRESULT (*)(CCmdTarget *target, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage; // window message; WM_COMMAND for commands
    UINT nCode;    // notification code of WM_COMMAND (CN_COMMAND, BN_CLICKED: both 0)
    UINT nID;      // command or control id; 0 for plain messages
    AFX_PMSG pfn;  // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP *(*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY *lpEntries;
};

// The code of a menu or accelerator command.
constexpr UINT CN_COMMAND = 0;

// What a command would run, found without running it (CCmdTarget::OnCmdMsg with handler info).
struct AFX_CMDHANDLERINFO {
    CCmdTarget *pTarget;
    const AFX_MSGMAP_ENTRY *pEntry;
};

// The one search of the maps: the first entry of `map` or its bases for this message, code and id
// (code and id are 0 for plain messages); null when none handles it.
const AFX_MSGMAP_ENTRY *AfxFindMessageEntry(const AFX_MSGMAP *map, UINT nMessage, UINT nCode, UINT nID);

class CDC;
class CWnd;
// What the handler of WM_CTLCOLOR receives, for every WM_CTLCOLOR* message.
struct AFX_CTLCOLOR {
    CDC *pDC;
    CWnd *pWnd;
    UINT nCtlType;
};

// The macros are laid out as the tables they build.
// clang-format off
#define DECLARE_MESSAGE_MAP()                                                                     \
protected:                                                                                        \
    static const AFX_MSGMAP *GetThisMessageMap();                                                 \
    const AFX_MSGMAP *GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                    \
    const AFX_MSGMAP *theClass::GetMessageMap() const { return GetThisMessageMap(); }             \
    const AFX_MSGMAP *theClass::GetThisMessageMap()                                               \
    {                                                                                             \
        using ThisClass [[maybe_unused]] = theClass;                                              \
        using TheBaseClass = baseClass;                                                           \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {

#define END_MESSAGE_MAP()                                                                         \
        {0, 0, 0, nullptr}};                                                                      \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
        return &messageMap;                                                                       \
    }

#define AFX_THIS(t) static_cast<ThisClass *>(t)

// LRESULT OnXxx(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn)                                                            \
    {message, 0, 0,                                                                               \
     [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT { return AFX_THIS(t)->memberFxn(w, l); }},

// void OnXxx() for a menu or accelerator command
#define ON_COMMAND(id, memberFxn)                                                                 \
    {WM_COMMAND, CN_COMMAND, static_cast<UINT>(id),                                               \
     [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                                               \
         AFX_THIS(t)->memberFxn();                                                                \
         return 0;                                                                                \
     }},

// void OnXxx() for a button click
#define ON_BN_CLICKED(id, memberFxn)                                                              \
    {WM_COMMAND, BN_CLICKED, static_cast<UINT>(id),                                               \
     [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                                               \
         AFX_THIS(t)->memberFxn();                                                                \
         return 0;                                                                                \
     }},

// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER()                                                                             \
    {WM_TIMER, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM) -> LRESULT {                             \
         AFX_THIS(t)->OnTimer(static_cast<UINT_PTR>(w));                                          \
         return 0;                                                                                \
     }},

// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()                                                                        \
    {WM_SYSCOMMAND, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM l) -> LRESULT {                      \
         AFX_THIS(t)->OnSysCommand(static_cast<UINT>(w), l);                                      \
         return 0;                                                                                \
     }},

// void OnPaint()
#define ON_WM_PAINT()                                                                             \
    {WM_PAINT, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                               \
         AFX_THIS(t)->OnPaint();                                                                  \
         return 0;                                                                                \
     }},

// void OnDestroy()
#define ON_WM_DESTROY()                                                                           \
    {WM_DESTROY, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                             \
         AFX_THIS(t)->OnDestroy();                                                                \
         return 0;                                                                                \
     }},

// HBRUSH OnCtlColor(CDC *pDC, CWnd *pWnd, UINT nCtlColor), for every WM_CTLCOLOR* message
#define ON_WM_CTLCOLOR()                                                                          \
    {WM_CTLCOLOR, 0, 0, [](CCmdTarget *t, WPARAM w, LPARAM) -> LRESULT {                          \
         const auto *a = reinterpret_cast<const AFX_CTLCOLOR *>(w);                               \
         return static_cast<LRESULT>(AFX_THIS(t)->OnCtlColor(a->pDC, a->pWnd, a->nCtlType));      \
     }},

// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()                                                                     \
    {WM_QUERYDRAGICON, 0, 0, [](CCmdTarget *t, WPARAM, LPARAM) -> LRESULT {                       \
         return static_cast<LRESULT>(AFX_THIS(t)->OnQueryDragIcon());                             \
     }},
// clang-format on
