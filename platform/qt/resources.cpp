/*
 * Keeps the program's dialogs, menus, strings and images in maps keyed by id. The register
 * functions fill the maps and the find functions read them back, returning null for an id never
 * registered. LoadStringA answers the Windows string call from the same table.
 */
#include "resources.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace v92::platform {
namespace {
struct Store {
    std::map<int, DialogTemplate> dialogs;
    std::map<int, MenuTemplate> menus;
    std::map<UINT, std::string> strings;
    std::map<int, ImageResource> images;
};
// A function-local static is built on first use, so registrations made from other files' static
// initialisers still find the store constructed.
Store &store()
{
    static Store s;
    return s;
}
} // namespace

void registerDialog(DialogTemplate dialog) { store().dialogs[dialog.id] = std::move(dialog); }
void registerMenu(int id, MenuTemplate menu) { store().menus[id] = std::move(menu); }
void registerStrings(std::initializer_list<std::pair<UINT, const char *>> strings)
{
    for (auto [id, text] : strings)
        store().strings[id] = text;
}
void registerImage(ImageResource image) { store().images[image.id] = std::move(image); }

// Map nodes never move, so the returned pointer stays valid while other ids are registered.
// Registering the same id again replaces the entry in place.
const DialogTemplate *findDialog(int id)
{
    auto it = store().dialogs.find(id);
    return it != store().dialogs.end() ? &it->second : nullptr;
}
const MenuTemplate *findMenu(int id)
{
    auto it = store().menus.find(id);
    return it != store().menus.end() ? &it->second : nullptr;
}
const char *findString(UINT id)
{
    auto it = store().strings.find(id);
    return it != store().strings.end() ? it->second.c_str() : nullptr;
}
const ImageResource *findImage(int id)
{
    auto it = store().images.find(id);
    return it != store().images.end() ? &it->second : nullptr;
}
} // namespace v92::platform

int LoadStringA(HINSTANCE, UINT uID, LPSTR buffer, int cchBufferMax)
{
    const char *text = v92::platform::findString(uID);
    if (text == nullptr || buffer == nullptr || cchBufferMax <= 0)
        return 0;
    // Copies at most cchBufferMax - 1 characters and always ends the buffer with a terminator. For
    // example, "Hello" into a 4-char buffer gives "Hel" and returns 3, the count without the
    // terminator.
    const size_t n = std::min(std::strlen(text), static_cast<size_t>(cchBufferMax - 1));
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}
