// The process calls of the API that the framework uses.
#pragma once

#include "wintypes.h"

// The full path of the running program (hModule 0); the count of bytes copied.
DWORD GetModuleFileNameA(HINSTANCE hModule, LPSTR lpFilename, DWORD nSize);
