// The common string routines. Nothing here keeps state: each library passes its own
// message table to LoadMessage.
#include "common/strings.h"

#include <algorithm>
#include <cstring>

#include "platform/codepage.h"

namespace common {

namespace {

// The C library fixes only the sign of a memcmp or strcmp result, not its size. Folding it to -1,
// 0 or +1 lets callers compare with exact values.
int Sign(int difference) {
    return difference < 0 ? -1 : (difference > 0 ? 1 : 0);
}

}  // namespace

void CopyBytes(void* destination, const void* source, size_t count) {
    // memcpy has required valid pointers even for zero bytes, so the guard lets an empty range
    // come with a null pointer.
    if (count != 0) {
        std::memcpy(destination, source, count);
    }
}

int CompareBytes(const void* first, const void* second, size_t count) {
    if (count == 0) {
        return 0;
    }
    return Sign(std::memcmp(first, second, count));
}

char* AppendString(char* destination, const char* source) {
    return CopyString(destination + std::strlen(destination), source);
}

char* CopyString(char* destination, const char* source) {
    const size_t length = std::strlen(source);
    // The length is taken before the move, as an overlapping destination may overwrite the source.
    // The extra byte carries the terminator.
    std::memmove(destination, source, length + 1);
    return destination + length;
}

const char* FindChar(const char* text, char c) {
    return std::strchr(text, c);
}

char* FindChar(char* text, char c) {
    return std::strchr(text, c);
}

size_t StringLength(const char* text) {
    return std::strlen(text);
}

int CompareStrings(const char* first, const char* second) {
    return Sign(std::strcmp(first, second));
}

int CompareStringsNoCase(const char* first, const char* second) {
    const auto* a = reinterpret_cast<const uint8_t*>(first);
    const auto* b = reinterpret_cast<const uint8_t*>(second);
    // No separate length check is needed: for "ab" and "abc" the third step compares 0 with 'C'
    // and gives -1.
    for (;; ++a, ++b) {
        const uint8_t upperA = platform::AnsiUpperChar(*a);
        const uint8_t upperB = platform::AnsiUpperChar(*b);
        if (upperA != upperB) {
            return upperA < upperB ? -1 : 1;
        }
        if (upperA == 0) {
            return 0;
        }
    }
}

size_t CopyBounded(char* destination, const char* source, size_t size) {
    if (size == 0) {
        return 0;
    }
    size_t length = 0;
    // One byte stays reserved for the terminator: "hello" with size 5 stops at length 4, leaving
    // "hell" and a zero at index 4.
    while (length + 1 < size && source[length] != '\0') {
        destination[length] = source[length];
        ++length;
    }
    destination[length] = '\0';
    return length;
}

const char* FindSubstring(const char* text, const char* pattern) {
    return std::strstr(text, pattern);
}

int NumberToText(char* buffer, uint32_t value) {
    // Ten places hold the largest 32-bit value, 4294967295. The terminator goes only into buffer.
    char digits[10];
    int count = 0;
    // Digits come out lowest first, so 120 is collected as 0, 2, 1 and reversed below. Testing at
    // the end gives 0 its one digit.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int index = 0; index < count; ++index) {
        buffer[index] = digits[count - 1 - index];
    }
    buffer[count] = '\0';
    return count;
}

const char* FindCharOutsideQuotes(const char* text, char c, const char* quotes) {
    const size_t quoteCount = quotes == nullptr ? 0 : std::min<size_t>(std::strlen(quotes), 3);
    char open = '\0';  // the quote character whose pair is open, 0 outside quotes
    for (const char* p = text; *p != '\0'; ++p) {
        // Inside a pair only the opening character matters; c and the other quote characters are
        // passed over.
        if (open != '\0') {
            if (*p == open) {
                open = '\0';
            }
            continue;
        }
        if (quoteCount != 0 && std::memchr(quotes, *p, quoteCount) != nullptr) {
            open = *p;
        } else if (*p == c) {
            return p;
        }
    }
    return nullptr;
}

size_t LoadMessage(std::span<const platform::StringResource> table, uint16_t id, char* buffer) {
    return static_cast<size_t>(platform::LoadString(table, id, buffer, kMessageSize));
}

}  // namespace common
