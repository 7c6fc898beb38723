// The evaluator's value model and its fixed working memory. A value is a type byte and, for
// most types, data: the characters of a string and a zero byte (at most 512 characters), an
// 8-byte double for numbers and dates (the day number, 1e100 for the blank date), one byte
// for logical values; NULL, unknown (a column of a table the scan has not positioned yet) and
// the null row of an outer join take no data.
//
// The value stack holds at most kStackEntries values; their data lie end to end in the data
// area in push order, so that the area always ends with the data of the top value. An
// operator writes its result over the data of its first operand. Nothing is allocated: both
// live in the evaluation's own frame, and every push and every result is checked against
// the limits (3946 "Stapel-Überlauf im Ausdruck-Evaluator.  Abfrage abgebrochen!").
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"

namespace krdbf::sql {

// Type bytes. The two low bits are the marks: 0x02 set is NULL (0x02, 0x03), 0x01 alone is
// unknown; a marked value's type byte is exactly one of 0x01, 0x02, 0x03.
constexpr uint8_t kValueString = 0x00;
constexpr uint8_t kValueUnknown = 0x01;
constexpr uint8_t kValueNull = 0x02;
constexpr uint8_t kValueNullRow = 0x03;
constexpr uint8_t kValueNumber = 0x08;
constexpr uint8_t kValueLogical = 0x10;
constexpr uint8_t kValueDate = 0x20;

constexpr bool IsMarked(uint8_t type) {
    return (type & 0x03) != 0;
}

constexpr bool IsNullValue(uint8_t type) {
    return (type & 0x02) != 0;
}

constexpr bool IsUnknownValue(uint8_t type) {
    return type == kValueUnknown;
}

constexpr bool IsDoubleValue(uint8_t type) {
    return type == kValueNumber || type == kValueDate;
}

// Limits of the data area.
constexpr size_t kStackEntries = 32;
constexpr size_t kDataAreaSize = 2048;
constexpr size_t kConstantEndLimit = 1900;  // a string constant may not end beyond it
constexpr size_t kOperandPushLimit = 1500;  // columns and aggregates need this much free

struct StackEntry {
    uint8_t type;
    uint16_t position;  // of the data in the data area
    uint16_t length;    // string: characters (without the zero); 8, 1, or 0 when marked
};

[[noreturn]] inline void RaiseStackOverflow() {
    RaiseErrorId(kMsgStackOverflow);
}

class ValueStack {
public:
    size_t depth() const { return depth_; }

    size_t end() const { return end_; }

    uint8_t* data() { return data_; }

    // The entry `below` places under the top (0: the top).
    StackEntry& Top(size_t below = 0) {
        KR_ASSERT(below < depth_);
        return entries_[depth_ - 1 - below];
    }

    StackEntry& Bottom() {
        KR_ASSERT(depth_ > 0);
        return entries_[0];
    }

    uint8_t* At(const StackEntry& entry) { return data_ + entry.position; }

    const char* Text(const StackEntry& entry) {
        return reinterpret_cast<const char*>(data_ + entry.position);
    }

    double Double(const StackEntry& entry) {
        double value;
        std::memcpy(&value, data_ + entry.position, 8);
        return value;
    }

    // Pushes a value of size bytes (uninitialised) and returns its data.
    uint8_t* Push(uint8_t type, size_t size, uint16_t length) {
        if (depth_ == kStackEntries || end_ + size > kDataAreaSize) {
            RaiseStackOverflow();
        }
        StackEntry& entry = entries_[depth_++];
        entry.type = type;
        entry.position = static_cast<uint16_t>(end_);
        entry.length = length;
        uint8_t* at = data_ + end_;
        end_ += size;
        return at;
    }

    void PushMark(uint8_t type) { Push(type, 0, 0); }

    void PushDouble(uint8_t type, double value) { std::memcpy(Push(type, 8, 8), &value, 8); }

    void PushLogical(bool value) { *Push(kValueLogical, 1, 1) = value ? 1 : 0; }

    // A string of length characters copied from text, with its zero byte.
    void PushString(const char* text, size_t length) {
        uint8_t* at = Push(kValueString, length + 1, static_cast<uint16_t>(length));
        if (length > 0) {
            std::memcpy(at, text, length);
        }
        at[length] = 0;
    }

    // Drops the top count values; the data end moves back to the data of the new top.
    void Drop(size_t count) {
        KR_ASSERT(count <= depth_);
        depth_ -= count;
        end_ = depth_ == 0 ? 0 : entries_[depth_ - 1].position + DataSize(entries_[depth_ - 1]);
    }

    // Replaces the top count values by one result at the first one's position; returns its
    // data (size bytes, checked against the area).
    uint8_t* Replace(size_t count, uint8_t type, size_t size, uint16_t length) {
        KR_ASSERT(count >= 1 && count <= depth_);
        depth_ -= count - 1;
        StackEntry& entry = entries_[depth_ - 1];
        if (entry.position + size > kDataAreaSize) {
            RaiseStackOverflow();
        }
        entry.type = type;
        entry.length = length;
        end_ = entry.position + size;
        return data_ + entry.position;
    }

    void ReplaceMark(size_t count, uint8_t type) { Replace(count, type, 0, 0); }

    void ReplaceLogical(size_t count, bool value) {
        *Replace(count, kValueLogical, 1, 1) = value ? 1 : 0;
    }

    void ReplaceDouble(size_t count, uint8_t type, double value) {
        std::memcpy(Replace(count, type, 8, 8), &value, 8);
    }

    // The string result's bytes were written at the first operand's position already.
    void ReplaceString(size_t count, size_t length) {
        uint8_t* at = Replace(count, kValueString, length + 1, static_cast<uint16_t>(length));
        at[length] = 0;
    }

    // Sets the data end to position (the sort-key parts of a key record).
    void SetEnd(size_t position) {
        KR_ASSERT(position <= kDataAreaSize);
        end_ = position;
    }

    // After a sort-key part: the stack holds the key record so far, bytes 0 to end, as one
    // number-typed value (so that the result is the whole record).
    void ResetToRecord(size_t end) {
        KR_ASSERT(end <= kDataAreaSize);
        depth_ = 1;
        entries_[0] = StackEntry{kValueNumber, 0, static_cast<uint16_t>(end)};
        end_ = end;
    }

    static size_t DataSize(const StackEntry& entry) {
        if (IsMarked(entry.type)) {
            return 0;
        }
        return entry.type == kValueString ? entry.length + 1u : entry.length;
    }

private:
    size_t depth_ = 0;
    size_t end_ = 0;
    StackEntry entries_[kStackEntries];
    alignas(8) uint8_t data_[kDataAreaSize];
};

}  // namespace krdbf::sql
