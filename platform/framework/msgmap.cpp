/*
 * Searches a map and then each base map reached through pfnGetBaseMap, returning the first entry
 * that matches message, code and id, else null.
 */
#include "msgmap.h"

const AFX_MSGMAP_ENTRY *AfxFindMessageEntry(const AFX_MSGMAP *map, UINT nMessage, UINT nCode, UINT nID)
{
    for (; map != nullptr; map = map->pfnGetBaseMap != nullptr ? map->pfnGetBaseMap() : nullptr)
        for (const AFX_MSGMAP_ENTRY *e = map->lpEntries; e->pfn != nullptr; ++e)
            if (e->nMessage == nMessage && e->nCode == nCode && e->nID == nID)
                return e;
    return nullptr;
}
