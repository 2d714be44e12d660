// Dialog templates of kestine: the two pages of its property sheet.
#include "resource.h"

#include "resources.h"

namespace {

// Templates read as tables, one control a line.
// clang-format off

constexpr int NO_ID = -1;
// A property page is a child dialog, made disabled: the sheet enables it when it shows it.
constexpr DWORD PAGE_STYLE = WS_CHILD | WS_CAPTION | WS_DISABLED;
// Style of each edit box showing a line figure: read-only and bordered, scrolling sideways when
// the text is wider than the box, and reachable with Tab.
constexpr DWORD FIGURE = ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// Handed to the registration object at the end of the namespace. Each control line gives its id,
// window class and text, then x, y, width and height in dialog units, its style and, on some
// lines, an extended style.
void registerDialogs()
{
    // Statistics page: Local figures in the column at x 57 and Remote ones at x 155, in five rows
    // 25 units apart (Mse, Snr, Rx Power, Rx Bitrate, Tx Bitrate). The one-unit grey rectangles
    // draw the outer frame, the line under the headings and the divider at x 104.
    v92::platform::registerDialog({
        IDD_V42_PAGE, 0, 0, 210, 154, "V42", "MS Sans Serif", 8, PAGE_STYLE, 0, 0,
        {
            {NO_ID, WC_STATIC, "", 104, 7, 1, 140, SS_GRAYRECT},
            {NO_ID, WC_STATIC, "Remote", 110, 10, 26, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Local", 15, 10, 18, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "", 7, 19, 196, 1, SS_GRAYRECT},
            {IDC_REMOTE_MSE, WC_EDIT, "", 155, 25, 40, 14, FIGURE},
            {IDC_REMOTE_SNR, WC_EDIT, "", 155, 50, 40, 14, FIGURE},
            {IDC_REMOTE_RX_POWER, WC_EDIT, "", 155, 75, 40, 14, FIGURE},
            {IDC_REMOTE_RX_BITRATE, WC_EDIT, "", 155, 100, 40, 14, FIGURE},
            {IDC_REMOTE_TX_BITRATE, WC_EDIT, "", 155, 125, 40, 14, FIGURE},
            {IDC_LOCAL_MSE, WC_EDIT, "", 57, 25, 40, 14, FIGURE},
            {IDC_LOCAL_SNR, WC_EDIT, "", 57, 50, 40, 14, FIGURE},
            {IDC_LOCAL_TX_BITRATE, WC_EDIT, "", 57, 125, 40, 14, FIGURE},
            {IDC_LOCAL_RX_POWER, WC_EDIT, "", 57, 75, 40, 14, FIGURE},
            {IDC_LOCAL_RX_BITRATE, WC_EDIT, "", 57, 100, 40, 14, FIGURE},
            {NO_ID, WC_STATIC, "Tx Bitrate", 13, 127, 31, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Mse", 116, 27, 14, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Snr", 116, 52, 12, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Rx Power", 116, 77, 32, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Rx Bitrate", 116, 102, 32, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Snr", 13, 52, 12, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Rx Power", 13, 77, 32, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Rx Bitrate", 13, 102, 32, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Mse", 13, 27, 14, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "Tx Bitrate", 116, 127, 31, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "", 7, 146, 196, 1, SS_GRAYRECT},
            {NO_ID, WC_STATIC, "", 202, 7, 1, 140, SS_GRAYRECT},
            {NO_ID, WC_STATIC, "", 7, 7, 1, 140, SS_GRAYRECT},
            {NO_ID, WC_STATIC, "", 7, 7, 196, 1, SS_GRAYRECT},
        },
    });

    // Quick Connect page: CQuickConnectPage binds the state text, timer text and plot area in
    // DoDataExchange, and handles the Clear Profile and Reset buttons in its message map. The plot
    // area is a 196 by 80 black rectangle, with the 0KHz and 8KHz labels placed under its left and
    // right ends.
    v92::platform::registerDialog({
        IDD_QUICK_CONNECT_PAGE, 0, 0, 210, 193, "Quick Connect", "MS Sans Serif", 8, PAGE_STYLE, 0, 0,
        {
            {IDC_CLEAR_PROFILE, WC_BUTTON, "&Clear Profile", 67, 175, 84, 11, BS_PUSHBUTTON | WS_TABSTOP},
            {NO_ID, WC_STATIC, "", 7, 166, 196, 2, SS_LEFT | SS_SUNKEN},
            {IDC_STATE_TEXT, WC_STATIC, "", 21, 42, 61, 15, SS_LEFT | SS_SUNKEN | SS_CENTERIMAGE},
            {NO_ID, WC_STATIC, "Status", 23, 25, 21, 8, SS_LEFT},
            {IDC_TIMER_TEXT, WC_STATIC, "", 100, 20, 96, 29, SS_CENTER | SS_CENTERIMAGE | WS_BORDER,
                WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
            {IDC_RESET, WC_BUTTON, "&Reset", 121, 55, 50, 11, BS_PUSHBUTTON | WS_TABSTOP},
            {NO_ID, WC_BUTTON, "Connect Timer ", 7, 7, 196, 68, BS_GROUPBOX},
            {IDC_PLOT_AREA, WC_STATIC, "", 7, 76, 196, 80, SS_BLACKRECT | WS_BORDER | SS_SUNKEN,
                WS_EX_CLIENTEDGE | WS_EX_STATICEDGE},
            {NO_ID, WC_STATIC, "0KHz", 7, 157, 18, 8, SS_LEFT},
            {NO_ID, WC_STATIC, "8KHz", 185, 159, 18, 8, SS_LEFT},
        },
    });

    // The product title string, registered alongside the two dialog templates.
    v92::platform::registerStrings({{IDS_PRODUCT_TITLE, "Kestine V.92 Line Console"}});
}

// clang-format on

const v92::platform::ResourceRegistration registration(registerDialogs);

} // namespace
