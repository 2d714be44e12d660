// The framework as the programs see it: include this one header.
#pragma once

#include "cdc.h"
#include "cdialog.h"
#include "cfiledialog.h"
#include "controls.h"
#include "cstring.h"
#include "cwinapp.h"
#include "cwnd.h"
#include "ddx.h"
#include "mmsystem.h"
#include "msgmap.h"
#include "resources.h"
#include "shellapi.h"
#include "spinbutton.h"
#include "tooltip.h"
#include "winuser.h"
