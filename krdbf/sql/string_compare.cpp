// String comparisons of SQL expressions: padded, prefix, collated, LIKE and substring.
#include "krdbf/sql/string_compare.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/codepage.h"

namespace krdbf::sql {
namespace {

constexpr size_t kCollateLimit = 512;  // the longest string of an expression

size_t WithoutTrailingBlanks(const char* text, size_t length) {
    while (length > 0 && text[length - 1] == ' ') {
        --length;
    }
    return length;
}

// The collation of a and b without their trailing blanks, so that a value and its padded
// form collate alike (the order stays the one ComparePadded gives equal strings).
int CollateTrimmed(const char* a, size_t aLength, const char* b, size_t bLength) {
    char left[kCollateLimit + 1];
    char right[kCollateLimit + 1];
    aLength = std::min(WithoutTrailingBlanks(a, aLength), kCollateLimit);
    bLength = std::min(WithoutTrailingBlanks(b, bLength), kCollateLimit);
    std::memcpy(left, a, aLength);
    left[aLength] = 0;
    std::memcpy(right, b, bLength);
    right[bLength] = 0;
    return platform::AnsiCompare(left, right);
}

}  // namespace

int ComparePadded(const char* a, size_t aLength, const char* b, size_t bLength, bool collated) {
    const size_t shorter = aLength < bLength ? aLength : bLength;
    for (size_t at = 0; at < shorter; ++at) {
        const auto left = static_cast<unsigned char>(a[at]);
        const auto right = static_cast<unsigned char>(b[at]);
        if (left != right) {
            return collated ? CollateTrimmed(a, aLength, b, bLength) : (left < right ? -1 : 1);
        }
    }
    const char* rest = aLength > bLength ? a : b;
    const size_t longer = aLength > bLength ? aLength : bLength;
    for (size_t at = shorter; at < longer; ++at) {
        if (rest[at] != ' ') {
            return aLength > bLength ? 1 : -1;
        }
    }
    return 0;
}

int ComparePrefix(const char* a, const char* b, size_t n, bool collated) {
    for (size_t at = 0; at < n; ++at) {
        const auto left = static_cast<unsigned char>(a[at]);
        const auto right = static_cast<unsigned char>(b[at]);
        if (left != right) {
            return collated ? platform::AnsiCompare(a, b) : (left < right ? -1 : 1);
        }
        if (left == 0) {
            return 0;
        }
    }
    return 0;
}

int CompareCollated(const char* a, const char* b, size_t n) {
    return ComparePrefix(a, b, n, true);
}

bool MatchLike(const char* value, size_t valueLength, const char* pattern, size_t patternLength) {
    patternLength = WithoutTrailingBlanks(pattern, patternLength);
    // The usual 'prefix%': a value that starts with the prefix matches. When the prefix ends
    // in a character other than a blank, the value's trailing blanks cannot change that.
    if (patternLength >= 2 && pattern[patternLength - 1] == '%' &&
        pattern[patternLength - 2] != ' ') {
        const size_t prefix = patternLength - 1;
        size_t at = 0;
        while (at < prefix && pattern[at] != '%' && pattern[at] != '_') {
            ++at;
        }
        if (at == prefix) {
            if (valueLength < prefix) {
                return false;
            }
            for (at = 0; at < prefix && value[at] == pattern[at]; ++at) {
            }
            return at == prefix;
        }
    }
    valueLength = WithoutTrailingBlanks(value, valueLength);
    size_t v = 0;
    size_t p = 0;
    bool remembered = false;
    size_t rememberedPattern = 0;
    size_t rememberedValue = 0;
    while (v < valueLength) {
        if (p < patternLength && pattern[p] == '%') {
            ++p;
            if (p == patternLength) {
                return true;  // a final "%" takes the rest
            }
            remembered = true;
            rememberedPattern = p;
            rememberedValue = v;
        } else if (p < patternLength && (pattern[p] == '_' || pattern[p] == value[v])) {
            ++p;
            ++v;
        } else if (remembered) {
            p = rememberedPattern;
            v = ++rememberedValue;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == '%') {
        ++p;
    }
    return p == patternLength;
}

bool ContainsText(const char* needle,
                  size_t needleLength,
                  const char* haystack,
                  size_t haystackLength) {
    return std::string_view(haystack, haystackLength)
               .find(std::string_view(needle, needleLength)) != std::string_view::npos;
}

}  // namespace krdbf::sql
