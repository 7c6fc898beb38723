// Numbers as decimal digit strings: the common form in which the formatter scales, rounds
// and lays out every numeric value, and in which the text reader collects digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "krutil/convert/value_types.h"

namespace krutil::convert {

// The digits of a number: held in the object up to kInline digits (every integer and
// float, and decimals of up to 40 digits), so that formatting them allocates nothing; a
// longer packed decimal takes a heap block.
class DigitString {
public:
    static constexpr size_t kInline = 40;

    DigitString() = default;

    DigitString(const DigitString& other) { Assign(other.data_, other.size_); }

    DigitString& operator=(const DigitString& other) {
        if (this != &other) {
            Assign(other.data_, other.size_);
        }
        return *this;
    }

    size_t size() const { return size_; }

    bool empty() const { return size_ == 0; }

    const char* data() const { return data_; }

    char operator[](size_t index) const { return data_[index]; }

    char& operator[](size_t index) { return data_[index]; }

    char back() const { return data_[size_ - 1]; }

    operator std::string_view() const { return std::string_view(data_, size_); }

    void clear() { size_ = 0; }

    void pop_back() { --size_; }

    // Keeps the first count digits. Requires: count <= size().
    void Truncate(size_t count) { size_ = count; }

    void push_back(char digit) {
        Reserve(size_ + 1);
        data_[size_++] = digit;
    }

    void Assign(const char* digits, size_t count) {
        size_ = 0;
        Reserve(count);
        if (count != 0) {
            std::memmove(data_, digits, count);
        }
        size_ = count;
    }

    // Drops the first count digits. Requires: count <= size().
    void EraseFront(size_t count) {
        std::memmove(data_, data_ + count, size_ - count);
        size_ -= count;
    }

    void InsertFront(char digit) {
        Reserve(size_ + 1);
        std::memmove(data_ + 1, data_, size_);
        data_[0] = digit;
        ++size_;
    }

    void Reserve(size_t count) {
        if (count <= capacity_) {
            return;
        }
        size_t capacity = capacity_ * 2 > count ? capacity_ * 2 : count;
        std::unique_ptr<char[]> heap(new char[capacity]);
        std::memcpy(heap.get(), data_, size_);
        heap_ = std::move(heap);
        data_ = heap_.get();
        capacity_ = capacity;
    }

private:
    char inline_[kInline] = {};
    std::unique_ptr<char[]> heap_;
    char* data_ = inline_;
    size_t size_ = 0;
    size_t capacity_ = kInline;
};

// value = 0.digits x 10^exponent, negated when negative. digits has no leading or trailing
// zeros; an empty digits string is zero (exponent then 0).
struct NumberDigits {
    DigitString digits;
    int32_t exponent = 0;
    bool negative = false;
};

NumberDigits DigitsOfInteger(int64_t value);
// The packed decimal's digits with its scale applied (a damaged nibble above 9 is read as 9).
NumberDigits DigitsOfDecimal(const uint8_t* value, const DecimalWidth& width);
// value rounded to significant (1..17) digits, from its exact binary value. Requires: value
// is finite.
NumberDigits DigitsOfDouble(double value, int significant);

// Rounds half up so that at most `decimals` digits follow the decimal point (a carry may
// add a digit in front), then drops trailing zeros.
void RoundAtDecimals(NumberDigits& value, int32_t decimals);
// Rounds half up to at most `significant` (>= 1) digits, then drops trailing zeros.
void RoundSignificant(NumberDigits& value, int32_t significant);

}  // namespace krutil::convert
