// The framework as the programs see it: include this one header.
#pragma once

#include "cdialog.h"
#include "controls.h"
#include "cstring.h"
#include "cwinapp.h"
#include "cwnd.h"
#include "ddx.h"
#include "msgmap.h"
#include "resources.h"
#include "winuser.h"
