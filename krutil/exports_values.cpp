// The value-conversion and locale exports of KRUTIL: each runs the conversion core inside
// ExportGuard; a failure that escapes it is recorded as the out-of-memory message.
#include "krutil.h"
#include "krutil/convert/conversions.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/value_types.h"
#include "krutil/export_guard.h"

namespace convert = krutil::convert;

extern "C" {

// The result is the conversion's own: 0 for a value that fits, 3514 for 2147483648.0. The lambda
// borrows the parameters by reference, which holds because its result comes back before the export
// returns.
int16_t BCVTOS32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToInt32(out, source, sourceLength, sourceType, sourceWidth);
    });
}

int16_t BCVTOS16(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToInt16(out, source, sourceLength, sourceType, sourceWidth);
    });
}

// A text source is not parsed: "12" as BCV_CHAR answers 3. A packed decimal too large for a double
// answers 3513, where BCVTOF32 answers 3510.
int16_t BCVTOF64(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToFloat64(out, source, sourceLength, sourceType, sourceWidth);
    });
}

// Refuses at both ends of a float's normal range: 1e-40 answers 3510 just as a value that is too
// large does.
int16_t BCVTOF32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToFloat32(out, source, sourceLength, sourceType, sourceWidth);
    });
}

// A packed decimal has no fixed size, so the target needs a width too: digits in the low 16 bits,
// scale above them. 16 | (6 << 16) means 16 digits, 6 of them after the point, in 9 bytes.
int16_t BCVTODEC(void* out,
                 uint32_t targetWidth,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToDecimal(out, targetWidth, source, sourceLength, sourceType, sourceWidth);
    });
}

// No size of out is passed. The result is 26 characters and a terminator, so the caller must bring
// 27 bytes.
int16_t BCVTODAT(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [&] {
        return convert::ToDate(out, source, sourceLength, sourceType, sourceWidth);
    });
}

int32_t BCVMAXLEN(int16_t type, uint32_t width, int16_t terminator) {
    // Nothing is recorded when even this fails (only taking the lock can).
    return krutil::ExportGuard(int32_t{0},
                               [&] { return convert::MaxLength(type, width, terminator != 0); });
}

int16_t BCVINIT(void) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [] { return convert::InitLocale(); });
}

// After win.ini has changed, call this again before converting masks; the tests do so to get from
// the German characters back to the US ones.
int16_t BCVPFILE(void) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory,
                               [] { return convert::ReadProfileSettings(); });
}

// The local mask can be longer than the source, and out comes without a size: with DM as currency,
// the 9 characters of $#,##0.00 become the 10 of DM#.##0,00.
int16_t BCVUSTOLOCAL(char* out, const char* mask, int16_t type, uint32_t width) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory,
                               [&] { return convert::UsToLocal(out, mask, type, width); });
}

int16_t BCVLOCALTOUS(char* out, const char* mask, int16_t type, uint32_t width) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory,
                               [&] { return convert::LocalToUs(out, mask, type, width); });
}

int16_t XLMCHKKR(void) {
    return krutil::ExportGuard(krutil::kRecordOutOfMemory, [] { return convert::IsKrExeLoaded(); });
}

}  // extern "C"
