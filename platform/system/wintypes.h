// The integer and handle types of the Windows API, at the widths the programs rely on.
// Plain C++ with no Qt, so the registry store and the modem service can share it.
#pragma once

#include <cstdint>

using BOOL = int32_t;
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using UINT = uint32_t;
using INT = int32_t;
using CHAR = char;
using LPSTR = char *;
using LPCSTR = const char *;
using LPBYTE = BYTE *;
using LPDWORD = DWORD *;

// Handles are 32-bit values that name objects the platform layer owns; 0 is none.
using HANDLE32 = uint32_t;
using HWND = HANDLE32;
using HMENU = HANDLE32;
using HICON = HANDLE32;
using HKEY = HANDLE32;
using PHKEY = HKEY *;
using HINSTANCE = HANDLE32;
using HDC = HANDLE32;
using HGDIOBJ = HANDLE32;
using HPEN = HANDLE32;
using HBRUSH = HANDLE32;
using HFONT = HANDLE32;
using HANDLE = HANDLE32; // a kernel object: a named mutex

using UINT_PTR = uintptr_t;
using INT_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Error codes used by the layer's API calls.
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_MORE_DATA = 234;
