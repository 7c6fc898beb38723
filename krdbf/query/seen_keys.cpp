// A bounded set of key bytes with open addressing.
#include "krdbf/query/seen_keys.h"

#include <algorithm>
#include <cstring>

namespace krdbf::query {

SeenKeys::SeenKeys(size_t keyLength, size_t memoryBytes) : keyLength_(keyLength) {
    const size_t perKey = keyLength + sizeof(uint64_t) + 2 * sizeof(uint32_t);
    capacity_ = std::clamp<size_t>(memoryBytes / perKey, 16, size_t{1} << 20);
    size_t slots = 16;
    while (slots < 2 * capacity_) {
        slots *= 2;
    }
    slots_.assign(slots, 0);
}

SeenKeys SeenKeys::Growing(size_t keyLength, size_t memoryBytes) {
    SeenKeys keys(keyLength, 0);
    keys.growing_ = true;
    const size_t perKey = keyLength + sizeof(uint64_t) + 2 * sizeof(uint32_t);
    keys.maxCapacity_ = std::max<size_t>(memoryBytes / perKey, 16);
    return keys;
}

void SeenKeys::Clear() {
    if (count_ == 0) {
        return;
    }
    if (growing_ && slots_.size() > 4096) {
        // Back to a small table, so that many small groups after a large one stay cheap.
        capacity_ = 16;
        slots_.assign(32, 0);
    } else {
        std::fill(slots_.begin(), slots_.end(), 0);
    }
    hashes_.clear();
    keys_.clear();
    count_ = 0;
}

// Doubles the slots of a growing set and places every key again by its hash.
void SeenKeys::Grow() {
    capacity_ = std::min(capacity_ * 2, maxCapacity_);
    slots_.assign(slots_.size() * 2, 0);
    const size_t mask = slots_.size() - 1;
    for (size_t index = 0; index < count_; ++index) {
        size_t slot = hashes_[index] & mask;
        while (slots_[slot] != 0) {
            slot = (slot + 1) & mask;
        }
        slots_[slot] = static_cast<uint32_t>(index + 1);
    }
}

uint64_t SeenKeys::Hash(const uint8_t* key) const {
    // FNV-1a over 8 bytes at a time, mixed at the end.
    uint64_t hash = 0xCBF29CE484222325ull;
    size_t at = 0;
    for (; at + 8 <= keyLength_; at += 8) {
        uint64_t word;
        std::memcpy(&word, key + at, 8);
        hash = (hash ^ word) * 0x100000001B3ull;
    }
    for (; at < keyLength_; ++at) {
        hash = (hash ^ key[at]) * 0x100000001B3ull;
    }
    hash ^= hash >> 33;
    hash *= 0xFF51AFD7ED558CCDull;
    hash ^= hash >> 33;
    return hash;
}

size_t SeenKeys::Place(const uint8_t* key, bool* added) {
    *added = false;
    const uint64_t hash = Hash(key);
    const size_t mask = slots_.size() - 1;
    for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = slots_[slot];
        if (entry == 0) {
            if (count_ == capacity_ && growing_ && capacity_ < maxCapacity_) {
                Grow();
                return Place(key, added);  // placed in the larger table
            }
            if (count_ == capacity_) {
                return kNotKept;
            }
            slots_[slot] = static_cast<uint32_t>(count_ + 1);
            hashes_.push_back(hash);
            keys_.insert(keys_.end(), key, key + keyLength_);
            *added = true;
            return count_++;
        }
        const size_t index = entry - 1;
        if (hashes_[index] == hash &&
            std::memcmp(keys_.data() + index * keyLength_, key, keyLength_) == 0) {
            return index;
        }
    }
}

}  // namespace krdbf::query
