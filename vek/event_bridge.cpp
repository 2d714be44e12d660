/*
 * Turns the modem library's trap callbacks into messages for the main window. Each trap code maps
 * to one message, and a hold event's data picks which one; unknown codes and data are ignored.
 */
#include "event_bridge.h"
#include "holdcall_dlg.h"
#include "lorvex_codes.h"

using namespace v92::lorvex::code;

HWND *g_phMainWnd = nullptr;

namespace {
void Send(UINT message, WPARAM wParam)
{
    // Until the pointer is set, events are dropped.
    if (g_phMainWnd != nullptr)
        ::SendMessage(*g_phMainWnd, message, wParam, 0);
}
} // namespace

void ModemEventCallback(uint32_t /*context*/, uint32_t eventCode, const MODEM_EVENT_RECORD *record)
{
    const int32_t data = *record->pData;
    switch (eventCode) {
    case kTrapHoldEvent:
        switch (data) {
        case kEventLineIdle:
            Send(WM_HC_IDLE, 0);
            break;
        case kEventDataCall:
            Send(WM_HC_READY, 0);
            break;
        case kEventCallWaiting:
            Send(WM_HC_CALL_WAITING, 0);
            break;
        case kEventAwaitResume:
            Send(WM_HC_AWAIT_RESUME, 0);
            break;
        default:
            break;
        }
        break;
    case kTrapHoldReply:
        // Going through uint32_t keeps the reply's bits, so the handler's reverse cast recovers
        // the same int32_t, negative values included.
        Send(WM_HC_HOLD_REPLY, static_cast<WPARAM>(static_cast<uint32_t>(data)));
        break;
    case kTrapHoldState:
        if (data == kWaitingForCallResume)
            Send(WM_HC_AWAIT_RESUME, 0);
        break;
    case kTrapPort:
        // Any port event is reported as an idle line, whatever its data.
        Send(WM_HC_IDLE, 0);
        break;
    default:
        break;
    }
}
