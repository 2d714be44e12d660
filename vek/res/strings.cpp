// The string table of vek.
#include "resource.h"

#include "resources.h"

namespace {
// Reached only through the registration object below.
void registerStrings()
{
    // The thirteen state texts must keep consecutive ids from IDS_STATE_0, in state order.
    // LoadStateText loads IDS_STATE_0 plus the state for states 0 to 12, and the poll shows
    // Unknown for anything else. A new state therefore needs an entry here and both bounds
    // widened. The controller tests compare several texts word for word, such as the Resume
    // caption and Control Not Accepted By Modem.
    v92::platform::registerStrings({
        {IDS_ABOUTBOX, "&About vek..."},
        {IDS_CALL_IN_PROGRESS, "VEK Call in progress"},
        {IDS_ACCEPT, "&Accept"},
        {IDS_REJECT, "&Reject"},
        {IDS_CALL_RECEIVED_FROM, "Call received from:"},
        {IDS_REMOTE_REFUSED, "Remote side refused to go on hold."},
        {IDS_TIME_REMAINING, "Time Remaining:"},
        {IDS_CONTROL_NOT_ACCEPTED, "Control Not Accepted By Modem"},
        {IDS_OUTGOING_IN_PROCESS, "Out Going Call in Process"},
        {IDS_RESUME, "R&esume"},
        {IDS_STATE_UNKNOWN, "Unknown"},
        {IDS_PRODUCT_TITLE, "VEK Hold Call\nVersion 2.37"},
        {IDS_RIGHTS, "(C) 2025-2026\nVEK Developers"},
        {IDS_STATE_0 + 0, "No Waiting Calls"},
        {IDS_STATE_0 + 1, "Waiting Call Detected"},
        {IDS_STATE_0 + 2, "Caller Id In Progress"},
        {IDS_STATE_0 + 3, "Waiting for user decision"},
        {IDS_STATE_0 + 4, "Waiting for Call Resume"},
        {IDS_STATE_0 + 5, "Hold Requested by Remote"},
        {IDS_STATE_0 + 6, "Waiting for Carrier Signal"},
        {IDS_STATE_0 + 7, "Waiting for Modulation Disconnect"},
        {IDS_STATE_0 + 8, "Waiting Call Not Supported"},
        {IDS_STATE_0 + 9, "Waiting for Remote Reconnect"},
        {IDS_STATE_0 + 10, "Waiting for Local Reconnect"},
        {IDS_STATE_0 + 11, "Waiting for Remote Resume"},
        {IDS_STATE_0 + 12, "Outgoing Call Requested"},
        {IDS_NO_TIME_LIMIT, "No Time Limit"},
        {IDS_TIP_ACCEPT, "To accept the call, first press the ACCEPT button and then pick up the handset"},
        {IDS_TIP_DISCONNECT, "To disconnect the call, first hung off the handset and then press the DISCONNECT button"},
        {IDS_TIP_RESUME, "To reconnect the call, first hung off the handset and then press the RECONNECT button"},
        {IDS_TIP_REJECT, "Ignore the waiting call"},
    });
}
// Hands registerStrings to the platform's registration when the program's statics are constructed.
const v92::platform::ResourceRegistration registration(registerStrings);
} // namespace
