// The format-mask and text-reading exports of KRUTIL: compile (BCVMSKCP), format
// (BCVTOCHR), measure (BCVSIZE) and read (BCVCHRTO). Each runs inside ExportGuard; a failure
// that escapes the body is recorded as the out-of-memory message.
#include <algorithm>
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

// Records code for the calling task and answers it.
int16_t Refuse(int16_t code) {
    krutil::RecordError(code);
    return code;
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
// and a terminator are written, whatever the value. A record that is not sound is refused
// with 3501 before anything is read through it.
int16_t BCVTOCHR(
    char* out, int32_t* outLength, const void* value, int32_t valueLength, const BcvMask* mask) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        if (mask == nullptr) {
            return 0;
        }
        const convert::MaskFacts facts = convert::CheckMask(*mask);
        if (facts.code != 0) {
            return Refuse(facts.code);
        }
        return convert::FormatPrepared(*mask, facts.prepared, value, valueLength, out,
                                       static_cast<size_t>(std::max<int16_t>(facts.characters, 0)),
                                       outLength);
    });
}

int16_t BCVSIZE(
    KRHDC dc, const BcvMask* mask, int16_t* characters, int16_t* height, int16_t* width) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        convert::MaskSize size;
        int16_t result = 0;
        if (mask != nullptr) {
            result = convert::CheckMask(*mask).code;
            if (result == 0) {
                size = convert::MeasureMask(dc, *mask);
            } else {
                Refuse(result);
            }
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
        return result;
    });
}

int16_t BCVCHRTO(
    void* out, int32_t* outLength, const char* text, int32_t textLength, const BcvMask* mask) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&]() -> int16_t {
        if (mask == nullptr) {
            return 0;
        }
        const convert::MaskFacts facts = convert::CheckMask(*mask);
        if (facts.code != 0) {
            if (outLength != nullptr) {
                StoreUnaligned(outLength, int32_t{0});
            }
            return Refuse(facts.code);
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
