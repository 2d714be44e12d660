// Where the modem keeps its quick-connect profile.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual bool save(const std::vector<uint8_t> &block) = 0;     // a whole block
    virtual bool erase() = 0;                                     // true also when none was stored
    virtual std::optional<std::vector<uint8_t>> load() const = 0; // only a complete, well-sized one
};

// The registry store: key System\CurrentControlSet\Services\Class\Modem\<instance>\V92
// under HKEY_LOCAL_MACHINE, values FAST_CONN_PARAMS0..6 (REG_BINARY, 6 x 512 bytes + 62).
class RegistryProfileStore : public ProfileStore {
public:
    explicit RegistryProfileStore(const std::string &instance = "0000");
    bool save(const std::vector<uint8_t> &block) override;
    bool erase() override;
    std::optional<std::vector<uint8_t>> load() const override;
    const std::string &keyPath() const { return keyPath_; }

    // Creates the modem's key if it is missing, as installing the modem would, so that a
    // program that opens it before the first training finds it.
    bool ensureKey();

    static bool validInstance(const std::string &instance); // four decimal digits

private:
    std::string keyPath_;
};

// A profile held in memory, for tests and for running without a registry.
class MemoryProfileStore : public ProfileStore {
public:
    bool save(const std::vector<uint8_t> &block) override
    {
        block_ = block;
        return true;
    }
    bool erase() override
    {
        block_.reset();
        return true;
    }
    std::optional<std::vector<uint8_t>> load() const override { return block_; }

private:
    std::optional<std::vector<uint8_t>> block_;
};

} // namespace v92::lorvex
