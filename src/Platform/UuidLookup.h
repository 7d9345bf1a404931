#pragma once

#include "Platform/Uuid.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A fixed set of identifiers asked about many times: a question costs a probe or two of one flat
// table, where an ordered set walks a tree of scattered nodes for each (the walks over ten thousand
// events ask once per event).
class UuidLookup {
public:
    UuidLookup() = default;
    template <class Ids>
    explicit UuidLookup(const Ids& ids)
    {
        std::size_t count = 0;
        for ([[maybe_unused]] const Uuid& id : ids)
            ++count;
        if (count == 0)
            return;
        // At most half full, so a probe seldom goes past its first slot.
        shift_ = 64 - std::countr_zero(std::bit_ceil(count * 2));
        slots_.assign(std::size_t(1) << (64 - shift_), Uuid());
        for (const Uuid& id : ids)
            insert(id);
    }

    bool contains(const Uuid& id) const
    {
        if (isNil(id))
            return hasNil_;
        if (slots_.empty())
            return false;
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = slotOf(id);; slot = (slot + 1) & mask) {
            if (slots_[slot] == id)
                return true;
            if (isNil(slots_[slot]))
                return false;
        }
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    void insert(const Uuid& id)
    {
        if (isNil(id)) {
            size_ += hasNil_ ? 0 : 1;
            hasNil_ = true;
            return;
        }
        const std::size_t mask = slots_.size() - 1;
        std::size_t slot = slotOf(id);
        for (; !isNil(slots_[slot]); slot = (slot + 1) & mask)
            if (slots_[slot] == id)
                return;
        slots_[slot] = id;
        ++size_;
    }
    static void words(const Uuid& id, std::uint64_t& high, std::uint64_t& low)
    {
        std::memcpy(&high, id.bytes().data(), 8);
        std::memcpy(&low, id.bytes().data() + 8, 8);
    }
    static bool isNil(const Uuid& id)
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        words(id, high, low);
        return (high | low) == 0;
    }
    std::size_t slotOf(const Uuid& id) const
    {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        words(id, high, low);
        // Mixed, so identifiers that differ only in a few bytes (made, not random) still spread.
        std::uint64_t h = (high ^ std::rotl(low, 29)) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 31;
        return static_cast<std::size_t>((h * 0xBF58476D1CE4E5B9ull) >> shift_);
    }

    std::vector<Uuid> slots_; // the nil identifier marks an empty slot
    int shift_ = 64;
    std::size_t size_ = 0;
    bool hasNil_ = false;
};
