// CFileDialog: the open-file dialog.
#pragma once

#include "cdialog.h"
#include "commdlg.h"

#include <vector>

class CFileDialog {
public:
    // Only the open form is built (bOpenFileDialog TRUE): the programs choose files, never save them.
    // The filter is in the framework's form: "name|pattern|name|pattern||", each name followed by
    // its pattern. The file name may hold a folder and a wildcard pattern: the dialog then opens in
    // that folder and lists what matches.
    CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
        DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
        CWnd *pParentWnd = nullptr);

    // IDOK when the user chose a file, IDCANCEL otherwise.
    INT_PTR DoModal();
    // The full path of the chosen file.
    CString GetPathName() const { return CString(m_szFileName.data()); }

    OPENFILENAMEA m_ofn{};

private:
    CString m_strDefExt;
    std::string m_strFilter; // the API's form: names and patterns ended by zero bytes
    std::vector<char> m_szFileName;
};
