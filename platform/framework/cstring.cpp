/*
 * Out-of-line CString members: loading from the string table and printf-style formatting.
 */
#include "cstring.h"
#include "resources.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

BOOL CString::LoadString(UINT nID)
{
    const char *text = v92::platform::findString(nID);
    s_ = text != nullptr ? text : "";
    return text != nullptr ? TRUE : FALSE;
}

void CString::Format(LPCSTR format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measuring pass on a copy, since vsnprintf consumes the list: "%d" with 42 gives n = 2 and a
    // 3-byte buffer.
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n < 0) {
        s_.clear();
    } else {
        std::vector<char> buffer(static_cast<size_t>(n) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        s_.assign(buffer.data(), static_cast<size_t>(n));
    }
    va_end(args);
}
