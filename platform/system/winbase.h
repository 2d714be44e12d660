// The process calls of the API that the framework uses.
#pragma once

#include "wintypes.h"

// The full path of the running program (hModule 0); the count of bytes copied.
DWORD GetModuleFileNameA(HINSTANCE hModule, LPSTR lpFilename, DWORD nSize);

// Named mutexes serve one thing here: finding out whether another program of this user on this
// display (the session, as on Windows) already holds a name. The first handle made for a name holds
// it until it is closed or its program ends; a handle made while the name is held still comes back,
// with GetLastError() == ERROR_ALREADY_EXISTS. 0 with ERROR_ACCESS_DENIED when the session's
// private folder is not safe to use. Ownership and waiting are not offered.
HANDLE CreateMutexA(void *lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL CloseHandle(HANDLE hObject);
// The error the calling thread's last call of the calls above set.
DWORD GetLastError();
