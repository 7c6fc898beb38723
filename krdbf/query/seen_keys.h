// The keys a DISTINCT has already met, so that a row whose key bytes repeat an earlier row's
// is dropped before it reaches the sort. Only byte-identical keys count as repeats (keys that
// merely compare equal, as the national collation may make them, are left to the sort's own
// pass over equal neighbours), and the set is bounded: once it is full, new keys are no
// longer remembered, and the sort removes the remaining repeats as it always did. The row a
// DISTINCT keeps is the first of its key in scan order either way. A growing set (the values
// of a DISTINCT aggregate) starts small and grows as keys come, up to its own bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace krdbf::query {

class SeenKeys {
public:
    // keyLength bytes per key; at most about memoryBytes of keys are remembered.
    explicit SeenKeys(size_t keyLength, size_t memoryBytes = size_t{4} << 20);

    // A set that starts small and grows until it holds about memoryBytes of keys (without
    // a bound: every key).
    static SeenKeys Growing(size_t keyLength, size_t memoryBytes = SIZE_MAX);

    // Forgets every key.
    void Clear();

    // True when key (keyLength bytes) was met before; otherwise remembers it while there is
    // room and answers false.
    bool Seen(const uint8_t* key) {
        bool added = false;
        return Place(key, &added) != kNotKept && !added;
    }

    static constexpr size_t kNotKept = static_cast<size_t>(-1);

    // The number of key (from 0, in the order keys were first met), remembering it while
    // there is room (added tells); kNotKept when it is new and the set is full.
    size_t Place(const uint8_t* key, bool* added);

    // The bytes of key number index.
    const uint8_t* Key(size_t index) const { return keys_.data() + index * keyLength_; }

    size_t Count() const { return count_; }

private:
    uint64_t Hash(const uint8_t* key) const;
    void Grow();

    size_t keyLength_;
    size_t capacity_;   // keys remembered at most
    size_t count_ = 0;  // keys remembered
    bool growing_ = false;
    size_t maxCapacity_ = SIZE_MAX;  // a growing set's bound
    std::vector<uint32_t> slots_;    // open addressing: key number + 1, 0 empty
    std::vector<uint64_t> hashes_;
    std::vector<uint8_t> keys_;
};

}  // namespace krdbf::query
