// The format-mask and text-reading exports of KRUTIL: compile (BCVMSKCP), format
// (BCVTOCHR), measure (BCVSIZE) and read (BCVCHRTO). Each runs inside ExportGuard; a failure
// that escapes the body is recorded as the out-of-memory message.
#include <cstring>
#include <string>

#include "krutil.h"
#include "krutil/convert/format.h"
#include "krutil/convert/mask.h"
#include "krutil/convert/measure.h"
#include "krutil/convert/read_text.h"
#include "krutil/export_guard.h"

namespace {

// Callers' result fields need not be aligned (they may lie in packed records).
template <class T>
void StoreUnaligned(T* where, T value) {
    std::memcpy(where, &value, sizeof value);
}

}  // namespace

namespace convert = krutil::convert;

extern "C" {

int16_t BCVMSKCP(BcvMask* mask,
                 const char* maskText,
                 int16_t type,
                 uint32_t width,
                 int16_t reserved1,
                 int16_t reserved2,
                 int16_t reserved3) {
    (void)reserved1;
    (void)reserved2;
    (void)reserved3;
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        if (mask == nullptr) {
            return 0;
        }
        return convert::CompileMask(*mask, maskText, type, width);
    });
}

// The output is bounded by what BCVSIZE reports for the mask: at most that many characters
// and a terminator are written, whatever the value.
int16_t BCVTOCHR(
    char* out, int32_t* outLength, const void* value, int32_t valueLength, const BcvMask* mask) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        if (mask == nullptr) {
            return 0;
        }
        std::string text;
        const int16_t result = value == nullptr && valueLength != -2 && valueLength != -1
                                   ? static_cast<int16_t>(-2)
                                   : convert::FormatValue(*mask, value, valueLength, text);
        if (result == -2) {
            if (out != nullptr) {
                out[0] = '\0';
            }
            if (outLength != nullptr) {
                StoreUnaligned(outLength, int32_t{-2});
            }
            return -2;
        }
        if (result != 0) {
            return result;
        }
        const size_t limit = static_cast<size_t>(convert::MeasureMask(0, *mask).characters);
        if (text.size() > limit) {
            text.resize(limit);
        }
        if (out != nullptr) {
            std::memcpy(out, text.data(), text.size());
            out[text.size()] = '\0';
        }
        if (outLength != nullptr) {
            StoreUnaligned(outLength, static_cast<int32_t>(text.size()));
        }
        return 0;
    });
}

int16_t BCVSIZE(
    KRHDC dc, const BcvMask* mask, int16_t* characters, int16_t* height, int16_t* width) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        convert::MaskSize size;
        if (mask != nullptr) {
            size = convert::MeasureMask(dc, *mask);
        }
        if (characters != nullptr) {
            StoreUnaligned(characters, size.characters);
        }
        if (height != nullptr) {
            StoreUnaligned(height, size.height);
        }
        if (width != nullptr) {
            StoreUnaligned(width, size.width);
        }
        return 0;
    });
}

int16_t BCVCHRTO(
    void* out, int32_t* outLength, const char* text, int32_t textLength, const BcvMask* mask) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        if (mask == nullptr) {
            return 0;
        }
        int32_t length = 0;
        const int16_t result = convert::ReadValue(out, &length, text, textLength, *mask);
        if (outLength != nullptr) {
            StoreUnaligned(outLength, length);
        }
        return result;
    });
}

}  // extern "C"
