#include "event_bridge.h"
#include "holdcall_dlg.h"

HWND *g_phMainWnd = nullptr;

namespace {
void Send(UINT message, WPARAM wParam)
{
    if (g_phMainWnd != nullptr)
        ::SendMessage(*g_phMainWnd, message, wParam, 0);
}
} // namespace

void ModemEventCallback(uint32_t /*context*/, uint32_t eventCode, const MODEM_EVENT_RECORD *record)
{
    const int32_t data = *record->pData;
    switch (eventCode) {
    case 41:
        switch (data) {
        case 1: Send(WM_HC_IDLE, 0); break;
        case 11: Send(WM_HC_READY, 0); break;
        case 19: Send(WM_HC_CALL_WAITING, 0); break;
        case 21: Send(WM_HC_AWAIT_RESUME, 0); break;
        default: break;
        }
        break;
    case 103:
        Send(WM_HC_HOLD_REPLY, static_cast<WPARAM>(static_cast<uint32_t>(data)));
        break;
    case 105:
        if (data == 4)
            Send(WM_HC_AWAIT_RESUME, 0);
        break;
    case 109:
        Send(WM_HC_IDLE, 0);
        break;
    default:
        break;
    }
}
