// Test helpers for value buffers: packed decimals built and read from digit strings
// straight from the byte layout (independent of the code under test), and typed buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace krutil::convert::testing {

// Bytes of a packed decimal that stores `digits` (exactly P digit characters, '0'-'9' or
// any hex digit for damaged values) with sign nibble `sign`.
inline std::vector<uint8_t> PackDigits(const std::string& digits, uint8_t sign) {
    std::string nibbles = digits;
    if (nibbles.size() % 2 == 0) {
        nibbles.insert(nibbles.begin(), '0');
    }
    std::vector<uint8_t> bytes;
    auto value = [](char c) -> uint8_t {
        return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'A' + 10);
    };
    for (size_t index = 0; index + 1 < nibbles.size(); index += 2) {
        bytes.push_back(
            static_cast<uint8_t>(value(nibbles[index]) << 4 | value(nibbles[index + 1])));
    }
    bytes.push_back(static_cast<uint8_t>(value(nibbles.back()) << 4 | sign));
    return bytes;
}

// The P digits of a packed decimal and its sign nibble, as "01234" and 0xD.
struct Unpacked {
    std::string digits;
    uint8_t sign = 0;
};

inline Unpacked UnpackDigits(const uint8_t* bytes, size_t digitCount) {
    std::string nibbles;
    const size_t byteCount = digitCount / 2 + 1;
    for (size_t index = 0; index < byteCount; ++index) {
        nibbles += static_cast<char>('0' + (bytes[index] >> 4));
        nibbles += static_cast<char>('0' + (bytes[index] & 0xF));
    }
    Unpacked result;
    result.sign = static_cast<uint8_t>(nibbles.back() - '0');
    nibbles.pop_back();
    result.digits = nibbles.substr(nibbles.size() - digitCount);
    return result;
}

template <class T>
std::vector<uint8_t> Bytes(T value) {
    std::vector<uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

inline std::vector<uint8_t> TextBytes(const char* text) {
    return std::vector<uint8_t>(text, text + std::strlen(text));
}

}  // namespace krutil::convert::testing
