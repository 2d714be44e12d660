// CString: the framework's single-byte string, with string-table loading and printf-style
// formatting.
#pragma once

#include "wintypes.h"

#include <string>

class CString {
public:
    CString() = default;
    CString(LPCSTR text) : s_(text != nullptr ? text : "") {}
    CString(const std::string &text) : s_(text) {}

    operator LPCSTR() const { return s_.c_str(); }
    LPCSTR GetString() const { return s_.c_str(); }
    int GetLength() const { return static_cast<int>(s_.size()); }
    BOOL IsEmpty() const { return s_.empty() ? TRUE : FALSE; }
    void Empty() { s_.clear(); }

    CString &operator=(LPCSTR text)
    {
        s_ = text != nullptr ? text : "";
        return *this;
    }
    CString &operator+=(LPCSTR text)
    {
        s_ += text != nullptr ? text : "";
        return *this;
    }
    friend CString operator+(const CString &a, LPCSTR b) { return CString(a.s_ + (b != nullptr ? b : "")); }
    bool operator==(const CString &other) const { return s_ == other.s_; }
    bool operator==(LPCSTR other) const { return s_ == (other != nullptr ? other : ""); }
    int Compare(LPCSTR other) const { return s_.compare(other != nullptr ? other : ""); }

    // Loads a string-table entry; FALSE (and an empty string) when there is none.
    BOOL LoadString(UINT nID);
    // printf-style formatting, as the framework's Format.
    void Format(LPCSTR format, ...) __attribute__((format(printf, 2, 3)));

    const std::string &str() const { return s_; }

private:
    std::string s_;
};
