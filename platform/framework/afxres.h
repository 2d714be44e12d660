// The framework's own command ids.
#pragma once

#include "wintypes.h"

constexpr UINT ID_HELP = 57670; // the Help command; an application that handles it gets Help buttons
