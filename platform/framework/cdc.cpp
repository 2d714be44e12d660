#include "cdc.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {
// Objects that own their handles: few at a time, made and deleted many times a second (a plot's
// pens), so a flat list whose room is kept rather than a tree that allocates per object.
class OwnedObjects {
public:
    void add(HGDIOBJ h, CGdiObject *object)
    {
        if (owners_.capacity() == 0)
            owners_.reserve(64);
        owners_.emplace_back(h, object);
    }
    CGdiObject *find(HGDIOBJ h) const
    {
        const auto it = std::find_if(owners_.begin(), owners_.end(), [h](const auto &o) { return o.first == h; });
        return it != owners_.end() ? it->second : nullptr;
    }
    void erase(HGDIOBJ h)
    {
        const auto it = std::find_if(owners_.begin(), owners_.end(), [h](const auto &o) { return o.first == h; });
        if (it != owners_.end()) {
            *it = owners_.back();
            owners_.pop_back();
        }
    }

private:
    std::vector<std::pair<HGDIOBJ, CGdiObject *>> owners_;
};

OwnedObjects &ownedObjects()
{
    static OwnedObjects owned;
    return owned;
}
// Temporary objects for handles that have no object of the program's (the stock pens).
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
    ownedObjects().add(hObject, this);
    temporaryObjects().erase(hObject);
    return TRUE;
}

BOOL CGdiObject::DeleteObject()
{
    if (m_hObject == 0)
        return FALSE;
    // A temporary object stands for a handle it does not own: it only lets go of it.
    if (ownedObjects().find(m_hObject) != this) {
        m_hObject = 0;
        return FALSE;
    }
    ownedObjects().erase(m_hObject);
    const BOOL deleted = ::DeleteObject(m_hObject);
    m_hObject = 0;
    return deleted;
}

CGdiObject *CGdiObject::FromHandle(HGDIOBJ hObject)
{
    if (hObject == 0)
        return nullptr;
    if (CGdiObject *owner = ownedObjects().find(hObject))
        return owner;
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
