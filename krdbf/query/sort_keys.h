// The sort key description and the comparison of two sort records. A sort record is a
// fixed-length byte string: the values of the key parts (made by the key code) at their
// offsets, then whatever the caller carries along (aggregate values, the row position). Only
// the key parts take part in the comparison; ties are left to the sorter, which keeps the
// order in which the records were filled.
//
//   sort record:  | part 0 | part 1 | ... | carried bytes (row position ...) |
//                 0                                           RecordLength() - 1
//
// A part compares its bytes unsigned, or, for a character part while the national collation
// is on, with the Windows collation where the bytes differ. A descending part negates the
// result, except under ANSI null handling when either value is empty (first byte 0): empty
// values then stay first in both directions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace krdbf::query {

// Limits of a sort key: more parts, or a longer record, raise 30100.
constexpr size_t kMaxKeyParts = 64;
constexpr size_t kMaxSortRecordLength = 2004;

// Key part flags.
constexpr uint8_t kKeyDescending = 0x01;
constexpr uint8_t kKeyAnsiNulls = 0x04;  // the statement is in ANSI compatibility mode

// How a part's bytes compare.
enum class KeyKind : uint8_t {
    Bytes,  // unsigned bytes (numbers and dates in their sortable form, DISTINCT rows, ...)
    Text,   // character text: the national collation applies when the key has it on
};

struct KeyPart {
    uint8_t flags = 0;
    uint16_t offset = 0;
    uint16_t length = 0;
    KeyKind kind = KeyKind::Bytes;
};

class SortKey {
public:
    // nationalCollation: Text parts are ordered by the Windows collation where their bytes
    // differ (the driver's NationalCollation setting, taken by the caller). Without it, and
    // for Bytes parts always, the order is the unsigned byte order.
    explicit SortKey(bool nationalCollation = false) : nationalCollation_(nationalCollation) {}

    // Adds a part at offset of the record (parts are compared in the order they were added).
    // Raises 30100 "Sortierstapel-Überlauf" when the key has kMaxKeyParts parts already or
    // when the part would end beyond kMaxSortRecordLength. Requires: length >= 1; flags
    // only kKeyDescending and kKeyAnsiNulls.
    void AddPart(size_t offset, size_t length, uint8_t flags = 0, KeyKind kind = KeyKind::Bytes);
    // AddPart at KeyLength(): right after the part that ends furthest.
    void AppendPart(size_t length, uint8_t flags = 0, KeyKind kind = KeyKind::Bytes);

    // Sets the length of the whole sort record (key parts and carried bytes); without a call
    // it is KeyLength(). Raises 30100 when recordLength exceeds kMaxSortRecordLength.
    // Requires: recordLength >= KeyLength().
    void SetRecordLength(size_t recordLength);

    size_t RecordLength() const { return recordLength_ > keyLength_ ? recordLength_ : keyLength_; }

    // The end of the part that ends furthest (0 without parts).
    size_t KeyLength() const { return keyLength_; }

    size_t PartCount() const { return parts_.size(); }

    std::span<const KeyPart> Parts() const { return parts_; }

    bool NationalCollation() const { return nationalCollation_; }

    // Negative, 0 or positive as record a sorts before, together with or after record b,
    // deciding by the parts from firstPart on. Requires: both records RecordLength() long.
    int Compare(const uint8_t* a, const uint8_t* b, size_t firstPart = 0) const;

    // The first part in which a and b differ, PartCount() when they agree in every part.
    // Parts agree exactly when their bytes are equal (the collation never makes different
    // bytes equal), so this is what DISTINCT, UNION and grouping ask of neighbours.
    size_t FirstDifferentPart(const uint8_t* a, const uint8_t* b) const;

    bool Equal(const uint8_t* a, const uint8_t* b) const {
        return FirstDifferentPart(a, b) == parts_.size();
    }

private:
    std::vector<KeyPart> parts_;
    size_t keyLength_ = 0;
    size_t recordLength_ = 0;
    bool nationalCollation_ = false;
};

// The comparison of one part's values a and b (length bytes each), before the direction is
// applied: unsigned bytes; with collated, where the bytes differ, the Windows collation of
// the two values as texts (each up to its first zero byte), the bytes deciding only between
// texts the collation holds equal.
int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t length, bool collated);

// Row positions in a sort record: 4 bytes, most significant first, so that positions also
// compare bytewise.
inline void StorePosition(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

inline uint32_t LoadPosition(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) << 24 | static_cast<uint32_t>(at[1]) << 16 |
           static_cast<uint32_t>(at[2]) << 8 | static_cast<uint32_t>(at[3]);
}

}  // namespace krdbf::query
