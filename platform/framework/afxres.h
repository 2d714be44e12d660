// The framework's own command ids.
#pragma once

#include "wintypes.h"

constexpr UINT ID_HELP = 57670;              // the Help command; an application that handles it gets Help buttons
constexpr UINT ID_APPLY_NOW = 0x3021;        // a property sheet's Apply button
constexpr UINT AFX_IDC_TAB_CONTROL = 0x3020; // a property sheet's tab control
