/*
 * Keeps the line profile block in the registry, under one key per modem instance. The block is
 * split into kValueCount binary values named FAST_CONN_PARAMS0 onward, with sizes taken from
 * profile::kValueSizes. save splits the block in order, load joins the values back only when each
 * one has its exact size, and erase deletes the values but leaves the key. Each call opens and
 * closes its own key handle, so no handle is held between calls.
 */
#include "profile_store.h"

#include "line_model.h"

#include <registry.h>

#include <cctype>

namespace v92::lorvex {
namespace {

std::string valueName(size_t k) { return "FAST_CONN_PARAMS" + std::to_string(k); }

struct Key {
    // Closes the handle on every return path; a zero handle means nothing was opened.
    HKEY h = 0;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};

} // namespace

RegistryProfileStore::RegistryProfileStore(const std::string &instance)
    : keyPath_("System\\CurrentControlSet\\Services\\Class\\Modem\\" + instance + "\\V92")
{
}

// The instance must be exactly four decimal digits, such as "0003"; "3" and "00a3" both fail. It
// is joined into the key path unchanged.
bool RegistryProfileStore::validInstance(const std::string &instance)
{
    if (instance.size() != 4)
        return false;
    for (char c : instance)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool RegistryProfileStore::save(const std::vector<uint8_t> &block)
{
    if (block.size() != profile::kBlockSize)
        return false;
    Key key;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
            &key.h, nullptr) != ERROR_SUCCESS)
        return false;
    size_t at = 0;
    // Values are written in order, and the first failure stops the write, leaving any values
    // already set in place.
    for (size_t k = 0; k < profile::kValueCount; ++k) {
        const auto size = static_cast<DWORD>(profile::kValueSizes[k]);
        if (RegSetValueExA(key.h, valueName(k).c_str(), 0, REG_BINARY, block.data() + at, size) != ERROR_SUCCESS)
            return false;
        at += size;
    }
    return true;
}

bool RegistryProfileStore::ensureKey()
{
    Key key;
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
               nullptr, &key.h, nullptr) == ERROR_SUCCESS;
}

bool RegistryProfileStore::erase()
{
    Key key;
    const LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), &key.h);
    if (rc == ERROR_FILE_NOT_FOUND)
        return true; // nothing stored, nothing to delete
    if (rc != ERROR_SUCCESS)
        return false;
    // The loop keeps going after a failed delete so that every value is tried, and a value already
    // absent counts as deleted.
    bool ok = true;
    for (size_t k = 0; k < profile::kValueCount; ++k) {
        const LONG d = RegDeleteValueA(key.h, valueName(k).c_str());
        ok = ok && (d == ERROR_SUCCESS || d == ERROR_FILE_NOT_FOUND);
    }
    return ok;
}

std::optional<std::vector<uint8_t>> RegistryProfileStore::load() const
{
    Key key;
    if (RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), &key.h) != ERROR_SUCCESS)
        return std::nullopt;
    std::vector<uint8_t> block(profile::kBlockSize);
    size_t at = 0;
    for (size_t k = 0; k < profile::kValueCount; ++k) {
        // Only exact sizes count, as the console reads them.
        DWORD size = static_cast<DWORD>(profile::kValueSizes[k]);
        DWORD needed = 0;
        // A first query with no buffer returns only the stored size, so a value of the wrong
        // length is rejected before anything is read into the block.
        if (RegQueryValueExA(key.h, valueName(k).c_str(), nullptr, nullptr, nullptr, &needed) != ERROR_SUCCESS ||
            needed != size)
            return std::nullopt;
        if (RegQueryValueExA(key.h, valueName(k).c_str(), nullptr, nullptr, block.data() + at, &size) !=
                ERROR_SUCCESS ||
            size != profile::kValueSizes[k])
            return std::nullopt;
        at += size;
    }
    return block;
}

} // namespace v92::lorvex
