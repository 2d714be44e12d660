#include "cdc.h"

#include <map>
#include <memory>

namespace {
// Objects that own their handles, and temporary ones for handles that have no object.
std::map<HGDIOBJ, CGdiObject *> &ownedObjects()
{
    static std::map<HGDIOBJ, CGdiObject *> m;
    return m;
}
std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> &temporaryObjects()
{
    static std::map<HGDIOBJ, std::unique_ptr<CGdiObject>> m;
    return m;
}
} // namespace

CGdiObject::~CGdiObject() { DeleteObject(); }

BOOL CGdiObject::Attach(HGDIOBJ hObject)
{
    if (hObject == 0 || m_hObject != 0)
        return FALSE;
    m_hObject = hObject;
    ownedObjects()[hObject] = this;
    temporaryObjects().erase(hObject);
    return TRUE;
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == 0)
        return FALSE;
    // A temporary object stands for a handle it does not own: it only lets go of it.
    const auto owner = ownedObjects().find(m_hObject);
    if (owner == ownedObjects().end() || owner->second != this) {
        m_hObject = 0;
        return FALSE;
    }
    ownedObjects().erase(owner);
    const BOOL deleted = ::DeleteObject(m_hObject);
    m_hObject = 0;
    return deleted;
}

CGdiObject *CGdiObject::FromHandle(HGDIOBJ hObject)
{
    if (hObject == 0)
        return nullptr;
    if (auto it = ownedObjects().find(hObject); it != ownedObjects().end())
        return it->second;
    auto &temp = temporaryObjects()[hObject];
    if (!temp) {
        switch (::GetObjectType(hObject)) {
        case OBJ_PEN:
            temp = std::make_unique<CPen>();
            break;
        case OBJ_BRUSH:
            temp = std::make_unique<CBrush>();
            break;
        case OBJ_FONT:
            temp = std::make_unique<CFont>();
            break;
        default:
            temporaryObjects().erase(hObject);
            return nullptr;
        }
        temp->m_hObject = hObject; // not attached: a temporary never deletes its handle
    }
    return temp.get();
}

CGdiObject *CDC::Select(CGdiObject *pObject)
{
    if (pObject == nullptr)
        return nullptr;
    return CGdiObject::FromHandle(::SelectObject(m_hDC, pObject->m_hObject));
}

CPoint CDC::MoveTo(int x, int y)
{
    POINT previous{};
    ::MoveToEx(m_hDC, x, y, &previous);
    return CPoint(previous.x, previous.y);
}

void CDC::FillSolidRect(const RECT *lpRect, COLORREF clr)
{
    ::SetBkColor(m_hDC, clr);
    ::ExtTextOutA(m_hDC, 0, 0, ETO_OPAQUE, lpRect, nullptr, 0, nullptr);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF clr)
{
    const RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, clr);
}
