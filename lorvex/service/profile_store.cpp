/*
 * Stores a fixed-size profile block in one of two ways. RegistryProfileStore splits the block into
 * profile::kValueCount binary values named FAST_CONN_PARAMS0, FAST_CONN_PARAMS1 and so on under a
 * key per instance; MemoryProfileStore keeps a copy of it. Both report through the same
 * ProfileRead, ProfileWrite and ProfileErase results. In both, a load that finds nothing gives a
 * default ProfileRead, and a block rejected by profile::whyUnusable gives Damaged. Key closes any
 * handle it received when it leaves scope, so every early return releases the key.
 */
#include "profile_store.h"

#include "profile_block.h"

#include <registry.h>

#include <cctype>

namespace v92::lorvex {
namespace {

std::vector<std::string> valueNames()
{
    std::vector<std::string> names;
    // Names are numbered from 0, so the k-th name matches the k-th entry of profile::kValueSizes
    // and the k-th slice of the block.
    for (size_t k = 0; k < profile::kValueCount; ++k)
        names.push_back("FAST_CONN_PARAMS" + std::to_string(k));
    return names;
}

struct Key {
    HKEY h = 0;
    ~Key()
    {
        if (h)
            RegCloseKey(h);
    }
};

ProfileRead unreadable(LONG rc) { return {ProfileRead::Outcome::Unreadable, {}, v92::registry::ErrorText(rc)}; }

ProfileRead checked(std::vector<uint8_t> block)
{
    // whyUnusable gives a reason or null; a reason makes the read Damaged, and the block is
    // dropped.
    if (const char *why = profile::whyUnusable(block))
        return {ProfileRead::Outcome::Damaged, {}, why};
    return {ProfileRead::Outcome::Stored, std::move(block), {}};
}

} // namespace

RegistryProfileStore::RegistryProfileStore(const std::string &instance)
    : keyPath_("System\\CurrentControlSet\\Services\\Class\\Modem\\" + instance + "\\V92")
{
}

bool RegistryProfileStore::validInstance(const std::string &instance)
{
    // Exactly four ASCII digits are accepted: "0003" passes, while "3" and "000a" fail.
    if (instance.size() != 4)
        return false;
    for (char c : instance)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

ProfileWrite RegistryProfileStore::save(const std::vector<uint8_t> &block)
{
    // The size is checked before the key is created, so a block of the wrong size touches no key.
    if (block.size() != profile::kBlockSize)
        return {false, "the profile has the wrong size"};
    Key key;
    if (const LONG rc = RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
            KEY_WRITE, nullptr, &key.h, nullptr);
        rc != ERROR_SUCCESS)
        return {false, v92::registry::ErrorText(rc), rc == ERROR_BUSY};
    std::vector<v92::registry::Value> values;
    size_t at = 0;
    const auto names = valueNames();
    // The block is cut in order, and value k takes kValueSizes[k] bytes from offset at; if the
    // first two sizes were 4 and 8, FAST_CONN_PARAMS1 would hold bytes 4 to 11.
    for (size_t k = 0; k < profile::kValueCount; ++k) {
        const size_t size = profile::kValueSizes[k];
        values.push_back({names[k], REG_BINARY, std::vector<BYTE>(block.begin() + at, block.begin() + at + size)});
        at += size;
    }
    // All values go out in one SetValues call, and a busy store is flagged in the result's third
    // field, as for the key above.
    if (const LONG rc = v92::registry::SetValues(key.h, values); rc != ERROR_SUCCESS)
        return {false, v92::registry::ErrorText(rc), rc == ERROR_BUSY};
    return {true, {}};
}

std::string RegistryProfileStore::where() const { return v92::registry::StorePath(); }

// Creates the key if it is absent and writes no value; success means the key could be opened for
// writing.
ProfileWrite RegistryProfileStore::prepare()
{
    Key key;
    const LONG rc = RegCreateKeyExA(
        HKEY_LOCAL_MACHINE, keyPath_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key.h, nullptr);
    if (rc != ERROR_SUCCESS)
        return {false, v92::registry::ErrorText(rc)};
    return {true, {}};
}

ProfileErase RegistryProfileStore::erase()
{
    Key key;
    const LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), &key.h);
    // A missing key counts as a successful erase of zero values.
    if (rc == ERROR_FILE_NOT_FOUND)
        return {true, 0, {}}; // no store or no key: nothing stored, nothing to delete
    if (rc != ERROR_SUCCESS)
        return {false, 0, v92::registry::ErrorText(rc)};
    DWORD deleted = 0;
    // Only the FAST_CONN_PARAMS names are deleted, and `deleted` counts those actually removed;
    // the key itself stays.
    if (const LONG d = v92::registry::DeleteValues(key.h, valueNames(), &deleted); d != ERROR_SUCCESS)
        return {false, 0, v92::registry::ErrorText(d)};
    return {true, static_cast<int>(deleted), {}};
}

ProfileRead RegistryProfileStore::load()
{
    Key key;
    // A missing key or missing values read as nothing stored; any other error gives Unreadable
    // with its text.
    if (const LONG rc = RegOpenKeyA(HKEY_LOCAL_MACHINE, keyPath_.c_str(), &key.h); rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ProfileRead{} : unreadable(rc);
    std::vector<std::optional<v92::registry::Value>> values;
    if (const LONG rc = v92::registry::QueryValues(key.h, valueNames(), values); rc != ERROR_SUCCESS)
        return rc == ERROR_FILE_NOT_FOUND ? ProfileRead{} : unreadable(rc);
    size_t present = 0;
    for (const auto &v : values)
        present += v.has_value();
    // None present means nothing is stored; some present but not all is Damaged, for example 5 of
    // them.
    if (present == 0)
        return {};
    if (present != profile::kValueCount)
        return {ProfileRead::Outcome::Damaged, {},
            "only " + std::to_string(present) + " of the 7 profile values are stored"};
    std::vector<uint8_t> block;
    for (size_t k = 0; k < profile::kValueCount; ++k) {
        // Only exact sizes count, as the console reads them.
        if (values[k]->data.size() != profile::kValueSizes[k] || values[k]->type != REG_BINARY)
            return {ProfileRead::Outcome::Damaged, {},
                values[k]->name + " is not " + std::to_string(profile::kValueSizes[k]) + " bytes of binary data"};
        block.insert(block.end(), values[k]->data.begin(), values[k]->data.end());
    }
    return checked(std::move(block));
}

ProfileRead MemoryProfileStore::load()
{
    // With nothing saved, or after an erase, the result matches a registry that holds no values.
    if (!block_)
        return {};
    // The saved copy still goes through whyUnusable, so memory and registry loads judge a block
    // the same way.
    return checked(*block_);
}

ProfileWrite MemoryProfileStore::save(const std::vector<uint8_t> &block)
{
    if (block.size() != profile::kBlockSize)
        return {false, "the profile has the wrong size"};
    block_ = block;
    return {true, {}};
}

ProfileErase MemoryProfileStore::erase()
{
    // A held block is reported as kValueCount values deleted, the count a registry erase of a full
    // profile would give.
    const int deleted = block_ ? static_cast<int>(profile::kValueCount) : 0;
    block_.reset();
    return {true, deleted, {}};
}

} // namespace v92::lorvex
