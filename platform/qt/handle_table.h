// Records behind 32-bit handles that are made and let go of many times a second (device contexts,
// pens): slots are reused from a free list, so once the table has grown to what a program holds at
// a time, making and releasing a handle allocates nothing. A handle carries its slot's generation,
// so one let go of finds nothing, even after its slot serves another. Internal to the layer.
#pragma once

#include <cstdint>
#include <vector>

namespace v92::platform {

template <class Record, uint32_t Tag> class HandleTable {
    static_assert((Tag & 0x0FFFFFFFu) == 0, "the tag is the handle's top four bits");

public:
    uint32_t add(Record record)
    {
        uint32_t index = 0;
        if (!free_.empty()) {
            index = free_.back();
            free_.pop_back();
            slots_[index].record = std::move(record);
        } else {
            index = static_cast<uint32_t>(slots_.size());
            slots_.push_back({std::move(record), 0, false});
            free_.reserve(slots_.capacity());
        }
        Slot &slot = slots_[index];
        slot.used = true;
        slot.generation = (slot.generation + 1) & kGenerationMask;
        return Tag | (slot.generation << kIndexBits) | (index + 1);
    }

    Record *find(uint32_t handle)
    {
        Slot *slot = slotOf(handle);
        return slot != nullptr ? &slot->record : nullptr;
    }

    bool erase(uint32_t handle)
    {
        Slot *slot = slotOf(handle);
        if (slot == nullptr)
            return false;
        slot->used = false;
        slot->record = Record{};
        free_.push_back(static_cast<uint32_t>(slot - slots_.data()));
        return true;
    }

private:
    static constexpr uint32_t kIndexBits = 20;
    static constexpr uint32_t kGenerationMask = 0xFF;

    struct Slot {
        Record record;
        uint32_t generation;
        bool used;
    };

    Slot *slotOf(uint32_t handle)
    {
        if ((handle & 0xF0000000u) != Tag)
            return nullptr;
        const uint32_t index = (handle & ((1u << kIndexBits) - 1)) - 1;
        const uint32_t generation = (handle >> kIndexBits) & kGenerationMask;
        if (index >= slots_.size() || !slots_[index].used || slots_[index].generation != generation)
            return nullptr;
        return &slots_[index];
    }

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_;
};

} // namespace v92::platform
