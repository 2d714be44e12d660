// Where the modem keeps its quick-connect profile, and what each use of the store found.
// These calls may wait on the store (another program's lock, a slow disk): the service
// makes them on a thread of their own (store_worker.h), never on its loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace v92::lorvex {

struct ProfileRead {
    enum class Outcome {
        Stored,     // a whole, checked profile: `block`
        None,       // nothing stored
        Damaged,    // values are there but do not make a usable profile (torn, foreign, wrong sizes)
        Unreadable, // the store could not be read: it may well hold a profile
    };
    Outcome outcome = Outcome::None;
    std::vector<uint8_t> block;
    std::string why; // Damaged, Unreadable
};

struct ProfileWrite {
    bool ok = false;
    std::string why;   // when not ok
    bool busy = false; // not ok only because another program held the store: worth another try
};

struct ProfileErase {
    bool ok = false; // the store holds no profile now
    int deleted = 0; // values that were there and are gone
    std::string why; // when not ok
};

class ProfileStore {
public:
    virtual ~ProfileStore() = default;
    virtual ProfileRead load() = 0;
    virtual ProfileWrite save(const std::vector<uint8_t> &block) = 0; // a whole block, all or nothing
    virtual ProfileErase erase() = 0;                                 // all seven values or none
    // Gets the store ready once, before the first use (for example the modem's key).
    virtual ProfileWrite prepare() { return {true, {}, false}; }
    // Where it is, for messages.
    virtual std::string where() const { return "memory"; }
};

// The registry store: key System\CurrentControlSet\Services\Class\Modem\<instance>\V92
// under HKEY_LOCAL_MACHINE, values FAST_CONN_PARAMS0..6 (REG_BINARY, 6 x 512 bytes + 62),
// each save and each delete one transaction.
class RegistryProfileStore : public ProfileStore {
public:
    explicit RegistryProfileStore(const std::string &instance = "0000");
    ProfileRead load() override;
    ProfileWrite save(const std::vector<uint8_t> &block) override;
    ProfileErase erase() override;
    const std::string &keyPath() const { return keyPath_; }

    // Creates the modem's key if it is missing, as installing the modem would, so that a
    // program that opens it before the first training finds it.
    ProfileWrite prepare() override;
    std::string where() const override;

    static bool validInstance(const std::string &instance); // four decimal digits

private:
    std::string keyPath_;
};

// A profile held in memory, for tests and for running without a registry.
class MemoryProfileStore : public ProfileStore {
public:
    ProfileRead load() override;
    ProfileWrite save(const std::vector<uint8_t> &block) override;
    ProfileErase erase() override;

private:
    std::optional<std::vector<uint8_t>> block_;
};

} // namespace v92::lorvex
