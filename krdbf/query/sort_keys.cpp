// The sort key description: its limits and the part-by-part comparison with the descending,
// ANSI null and national collation rules.
#include "krdbf/query/sort_keys.h"

#include <algorithm>
#include <cstring>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "platform/codepage.h"

namespace krdbf::query {

namespace {

// A part's value as a zero-terminated text for the collation: up to its first zero byte.
void CopyText(const uint8_t* value, size_t length, char* text) {
    // text needs length + 1 bytes: a value without a zero byte is copied whole and the terminator
    // goes behind it.
    const void* zero = std::memchr(value, 0, length);
    const size_t size =
        zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - value) : length;
    std::memcpy(text, value, size);
    text[size] = '\0';
}

}  // namespace

int CompareKeyBytes(const uint8_t* a, const uint8_t* b, size_t length, bool collated) {
    const int bytes = std::memcmp(a, b, length);
    if (bytes == 0 || !collated) {
        return bytes;
    }
    // A part added through AddPart ends within kMaxSortRecordLength, so its text and the
    // terminator fit. A direct caller has to keep length within the same limit.
    char textA[kMaxSortRecordLength + 1];
    char textB[kMaxSortRecordLength + 1];
    CopyText(a, length, textA);
    CopyText(b, length, textB);
    const int collation = platform::AnsiCompare(textA, textB);
    // Texts that collate equal can still have different bytes, such as "A\0x\0" and "A\0y\0",
    // which both read as "A". The byte result then decides, so 0 is returned for identical bytes
    // only.
    return collation != 0 ? collation : bytes;
}

void SortKey::AddPart(size_t offset, size_t length, uint8_t flags, KeyKind kind) {
    KR_ASSERT(length >= 1);
    KR_ASSERT((flags & ~(kKeyDescending | kKeyAnsiNulls)) == 0);
    // Checked before anything is stored, so a refused part leaves the key as it was. The limit on
    // the end of the part also keeps offset and length within the 16 bits they are narrowed to
    // below.
    if (parts_.size() >= kMaxKeyParts || offset + length > kMaxSortRecordLength) {
        RaiseErrorId(kMsgSortStackOverflow);
    }
    parts_.push_back(
        KeyPart{flags, static_cast<uint16_t>(offset), static_cast<uint16_t>(length), kind});
    // Parts may be added out of record order: after a part at 4 of length 4, one at 0 of length 4
    // leaves the key length at 8.
    keyLength_ = std::max(keyLength_, offset + length);
}

void SortKey::AppendPart(size_t length, uint8_t flags, KeyKind kind) {
    AddPart(keyLength_, length, flags, kind);
}

void SortKey::SetRecordLength(size_t recordLength) {
    if (recordLength > kMaxSortRecordLength) {
        RaiseErrorId(kMsgSortStackOverflow);
    }
    KR_ASSERT(recordLength >= keyLength_);
    recordLength_ = recordLength;
}

int SortKey::Compare(const uint8_t* a, const uint8_t* b, size_t firstPart) const {
    for (size_t partIndex = firstPart; partIndex < parts_.size(); ++partIndex) {
        const KeyPart& part = parts_[partIndex];
        const uint8_t* valueA = a + part.offset;
        const uint8_t* valueB = b + part.offset;
        const int result = CompareKeyBytes(valueA, valueB, part.length,
                                           nationalCollation_ && part.kind == KeyKind::Text);
        if (result == 0) {
            continue;
        }
        // The first part that differs settles the order; later parts are not looked at.
        if ((part.flags & kKeyDescending) == 0) {
            return result;
        }
        // Empty values stay first under ANSI null handling, in both directions.
        if ((part.flags & kKeyAnsiNulls) != 0 && (valueA[0] == 0 || valueB[0] == 0)) {
            // An empty value has the lower bytes, so the ascending result already puts it first:
            // "" against "AC" is negative and must not be negated.
            return result;
        }
        return -result;
    }
    return 0;
}

size_t SortKey::FirstDifferentPart(const uint8_t* a, const uint8_t* b) const {
    for (size_t partIndex = 0; partIndex < parts_.size(); ++partIndex) {
        const KeyPart& part = parts_[partIndex];
        // Neither direction nor collation matters here, since both leave the question of equality
        // to the bytes.
        if (std::memcmp(a + part.offset, b + part.offset, part.length) != 0) {
            return partIndex;
        }
    }
    return parts_.size();
}

}  // namespace krdbf::query
