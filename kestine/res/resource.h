// Resource ids of kestine.
#pragma once

// Dialogs: the two pages of the property sheet
#define IDD_V42_PAGE 131
#define IDD_QUICK_CONNECT_PAGE 132

// Controls of the statistics page
#define IDC_REMOTE_MSE 1005
#define IDC_REMOTE_SNR 1006
#define IDC_REMOTE_RX_POWER 1007
#define IDC_REMOTE_RX_BITRATE 1008
#define IDC_REMOTE_TX_BITRATE 1009
#define IDC_LOCAL_MSE 1010
#define IDC_LOCAL_SNR 1011
#define IDC_LOCAL_TX_BITRATE 1012
#define IDC_LOCAL_RX_POWER 1013
#define IDC_LOCAL_RX_BITRATE 1014

// Controls of the Quick Connect page
#define IDC_STATE_TEXT 1001
#define IDC_CLEAR_PROFILE 1008
#define IDC_TIMER_TEXT 1010
#define IDC_RESET 1011
#define IDC_PLOT_AREA 1012

// Strings
#define IDS_PRODUCT_TITLE 101
