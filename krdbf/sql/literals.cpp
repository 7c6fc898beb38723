// Number scanners and formatters, copies, the quote-aware search, the growable text buffer
// and case-insensitive comparison. Overflow is checked before each digit is added, so the
// scanners never wrap.
#include "krdbf/sql/literals.h"

#include <cstring>

#include "common/strings.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/tokenizer.h"
#include "krutil.h"
#include "platform/codepage.h"

namespace krdbf::sql {
namespace {

// Outcome of a scan as a value, so that ScanUnsigned32 can turn it into an error while
// TryScanUnsigned32 turns the same outcome into a number.
enum class ScanResult : uint8_t { Ok, Overflow, Invalid };

struct Scan {
    ScanResult result;
    uint32_t value;
    const char* start;  // first character after the skipped blanks and signs
};

// Walks the text once and relies on its terminating zero to end the loops. It raises nothing
// itself; start is kept for the argument of the caller's error.
Scan ScanDigits(const char* text) {
    const auto* at = reinterpret_cast<const uint8_t*>(text);
    while (IsBlank(*at) || *at == '+') {
        ++at;
    }
    Scan scan{ScanResult::Ok, 0, reinterpret_cast<const char*>(at)};
    while (IsDigit(*at)) {
        const uint32_t digit = *at - '0';
        // 429496729 is 4294967295 / 10, and the limit ends in 5. After that prefix a further 5
        // still fits and 6 does not; after a larger prefix no digit fits. Testing before the
        // multiplication keeps value from wrapping.
        if (scan.value > 429496729u || (scan.value == 429496729u && digit >= 6)) {
            scan.result = ScanResult::Overflow;
            // The rest of the text is not looked at, so "99999999999x" counts as an overflow, not
            // as invalid.
            return scan;
        }
        scan.value = scan.value * 10 + digit;
        ++at;
    }
    while (IsBlank(*at)) {
        ++at;
    }
    // The digits read so far stay in value: "12a" comes back as Invalid with 12, so callers must
    // look at result first.
    if (*at != 0) {
        scan.result = ScanResult::Invalid;
    }
    return scan;
}

}  // namespace

uint32_t ScanUnsigned32(const char* text) {
    const Scan scan = ScanDigits(text);
    if (scan.result == ScanResult::Overflow) {
        RaiseError(kMsgNumberTooLarge, scan.start);
    }
    if (scan.result == ScanResult::Invalid) {
        RaiseError(kMsgNumberInvalid, scan.start);
    }
    return scan.value;
}

uint16_t ScanUnsigned16(const char* text) {
    const uint32_t value = ScanUnsigned32(text);
    // Only values from 65536 to 4294967295 are caught here; larger ones have already raised inside
    // ScanUnsigned32.
    if (value > 65535u) {
        RaiseError(kMsgNumberTooLarge, text);
    }
    return static_cast<uint16_t>(value);
}

// The result alone does not tell failure from success: "4294967295" also gives 0xFFFFFFFF, and "0"
// or a blank text also gives 0.
uint32_t TryScanUnsigned32(const char* text) {
    const Scan scan = ScanDigits(text);
    switch (scan.result) {
        case ScanResult::Overflow:
            return 0xFFFFFFFFu;
        case ScanResult::Invalid:
            return 0;
        default:
            return scan.value;
    }
}

size_t FormatUnsignedField(char* output, uint32_t value, size_t width, bool left) {
    // Blanks and terminator go in first, so the early returns below leave a complete field.
    std::memset(output, ' ', width);
    output[width] = '\0';
    // Ten positions hold the longest 32-bit value. With width 12 and right alignment the field
    // starts at output + 2.
    const size_t used = width > 10 ? 10 : width;
    char* field = left ? output : output + (width - used);
    if (value == 0 || used == 0) {
        return 0;
    }
    char digits[10];
    size_t count = 0;
    // Digits come out lowest first, 42 as '2' then '4'; the copy loop at the end reverses them.
    for (uint32_t rest = value; rest != 0; rest /= 10) {
        digits[count++] = static_cast<char>('0' + rest % 10);
    }
    // used is at least 1 here, so used - 1 cannot wrap. 1000 in width 3 gives "** ", and 10 in
    // width 1 leaves a single blank.
    if (count > used) {
        std::memset(field, '*', used - 1);
        return 0;
    }
    char* out = left ? field : field + (used - count);
    for (size_t index = 0; index < count; ++index) {
        out[index] = digits[count - 1 - index];
    }
    return count;
}

size_t FormatUnsigned(char* output, uint32_t value) {
    return static_cast<size_t>(common::NumberToText(output, value));
}

char* CopyBounded(char* destination, const char* source, size_t size) {
    if (size == 0) {
        return destination;
    }
    size_t index = 0;
    // index + 1 < size keeps one byte for the terminator: size 4 copies at most three characters.
    for (; index + 1 < size && source[index] != 0; ++index) {
        destination[index] = source[index];
    }
    destination[index] = '\0';
    return destination;
}

void CopyBackward(void* destination, const void* source, size_t count) {
    auto* to = static_cast<uint8_t*>(destination);
    const auto* from = static_cast<const uint8_t*>(source);
    // Going down, each source byte in the overlap is read before a lower index overwrites it. With
    // destination below an overlapping source this order would destroy bytes not yet copied.
    while (count > 0) {
        --count;
        to[count] = from[count];
    }
}

const char* FindOutsideQuotes(
    const char* text, char wanted, char quote1, char quote2, char quote3) {
    char open = 0;
    for (const char* at = text; *at != 0; ++at) {
        if (open != 0) {
            // A doubled quote closes and reopens the stretch, so the brace in "'a''{'" stays
            // hidden. A quote that is never closed hides the rest of the text.
            if (*at == open) {
                open = 0;
            }
            continue;
        }
        // Tested before the quotes, so a wanted character that is also a quote is found where it
        // would open a stretch.
        if (*at == wanted) {
            return at;
        }
        if ((quote1 != 0 && *at == quote1) || (quote2 != 0 && *at == quote2) ||
            (quote3 != 0 && *at == quote3)) {
            open = *at;
        }
    }
    return nullptr;
}

void GrowTextBuffer(char** buffer, char** position, size_t* capacity, size_t needed) {
    const size_t used = *buffer == nullptr ? 0 : static_cast<size_t>(*position - *buffer);
    if (*buffer != nullptr && *capacity - used >= needed) {
        return;
    }
    // A block is at most 4 GB - 1 bytes; a size past that (or one that would wrap) would
    // give a smaller block than the capacity handed back, so it counts as lacking memory.
    constexpr size_t kLargestBlock = 0xFFFFFFFFu;
    // For needed 1100 the step is 1024, and the block grows by 1536. The growth always exceeds
    // needed, so one pass is enough.
    const size_t step = (needed / 512) * 512;
    // The first test keeps the subtraction in the second from going below zero.
    if (step > kLargestBlock - 512 || *capacity > kLargestBlock - 512 - step) {
        RaiseErrorId(kMsgOutOfMemoryCommand);
    }
    const size_t grown = *capacity + step + 512;
    if (*buffer == nullptr) {
        char* block = static_cast<char*>(MEMALLOC(nullptr, static_cast<uint32_t>(grown)));
        if (block == nullptr) {
            RaiseErrorId(kMsgOutOfMemoryCommand);
        }
        *buffer = block;
    } else {
        // The resize works on a local pointer, so *buffer, *position and *capacity change only
        // after it has succeeded.
        void* block = *buffer;
        if (MEMRESIZE(nullptr, &block, static_cast<uint32_t>(grown)) == 0) {
            RaiseErrorId(kMsgOutOfMemoryCommand);
        }
        *buffer = static_cast<char*>(block);
    }
    *position = *buffer + used;
    *capacity = grown;
}

int CompareNoCase(const char* first, const char* second) {
    return common::CompareStringsNoCase(first, second);
}

bool CharDiffersNoCase(char first, char second) {
    // The casts keep characters from 0x80 up positive where char is signed: '\xF6' is passed as
    // 246.
    return platform::AnsiUpperChar(static_cast<uint8_t>(first)) !=
           platform::AnsiUpperChar(static_cast<uint8_t>(second));
}

}  // namespace krdbf::sql
