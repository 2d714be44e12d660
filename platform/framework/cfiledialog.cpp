/*
 * Fills an OPENFILENAMEA from framework-style arguments and runs GetOpenFileNameA on it. m_ofn
 * points into the object's own buffers for filter, file name and extension, so the path the dialog
 * writes is what GetPathName reads.
 */
#include "cfiledialog.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t MAX_PATH_LENGTH = 4096;
}

CFileDialog::CFileDialog(BOOL /*bOpenFileDialog*/, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags,
    LPCSTR lpszFilter, CWnd *pParentWnd)
    : m_strDefExt(lpszDefExt), m_szFileName(MAX_PATH_LENGTH, '\0')
{
    // Copies at most 4095 characters, so the zero-filled buffer always stays terminated.
    if (lpszFileName != nullptr)
        std::strncpy(m_szFileName.data(), lpszFileName, MAX_PATH_LENGTH - 1);
    // "|" separates the framework's filter; the API's separates with zero bytes.
    if (lpszFilter != nullptr) {
        m_strFilter = lpszFilter;
        std::replace(m_strFilter.begin(), m_strFilter.end(), '|', '\0');
        // Closes the list with an extra zero byte: "Text|*.txt|" becomes "Text\0*.txt\0\0".
        m_strFilter.push_back('\0');
    }
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.hwndOwner = pParentWnd != nullptr ? pParentWnd->m_hWnd : 0;
    m_ofn.lpstrFilter = lpszFilter != nullptr ? m_strFilter.c_str() : nullptr;
    m_ofn.nFilterIndex = 1;
    m_ofn.lpstrFile = m_szFileName.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_szFileName.size());
    m_ofn.Flags = dwFlags;
    m_ofn.lpstrDefExt = m_strDefExt.IsEmpty() ? nullptr : m_strDefExt.GetString();
}

INT_PTR CFileDialog::DoModal() { return ::GetOpenFileNameA(&m_ofn) ? IDOK : IDCANCEL; }
