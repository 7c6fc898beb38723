// The value-conversion and locale exports of KRUTIL: each takes the call lock, runs the
// conversion core and never lets an exception out (an allocation failure is recorded as
// the out-of-memory message). The C header declares the exports without noexcept, so each
// definition's whole body is one call of the noexcept ConversionCall.
#include <new>

#include "krutil.h"
#include "krutil/conversion_guard.h"
#include "krutil/convert/conversions.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/value_types.h"
#include "krutil/messages.h"
#include "krutil/runtime/error_store.h"
#include "platform/task.h"

namespace convert = krutil::convert;

extern "C" {

int16_t BCVTOS32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ConversionCall(
        [&] { return convert::ToInt32(out, source, sourceLength, sourceType, sourceWidth); });
}

int16_t BCVTOS16(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ConversionCall(
        [&] { return convert::ToInt16(out, source, sourceLength, sourceType, sourceWidth); });
}

int16_t BCVTOF64(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ConversionCall(
        [&] { return convert::ToFloat64(out, source, sourceLength, sourceType, sourceWidth); });
}

int16_t BCVTOF32(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ConversionCall(
        [&] { return convert::ToFloat32(out, source, sourceLength, sourceType, sourceWidth); });
}

int16_t BCVTODEC(void* out,
                 uint32_t targetWidth,
                 const void* source,
                 int32_t sourceLength,
                 int16_t sourceType,
                 uint32_t sourceWidth) {
    return krutil::ConversionCall([&] {
        return convert::ToDecimal(out, targetWidth, source, sourceLength, sourceType, sourceWidth);
    });
}

int16_t BCVTODAT(
    void* out, const void* source, int32_t sourceLength, int16_t sourceType, uint32_t sourceWidth) {
    return krutil::ConversionCall(
        [&] { return convert::ToDate(out, source, sourceLength, sourceType, sourceWidth); });
}

int32_t BCVMAXLEN(int16_t type, uint32_t width, int16_t terminator) {
    try {
        platform::CallLock lock;
        return convert::MaxLength(type, width, terminator != 0);
    } catch (...) {
        return 0;  // taking the lock failed; MaxLength itself cannot throw
    }
}

int16_t BCVINIT(void) {
    return krutil::ConversionCall([] { return convert::InitLocale(); });
}

int16_t BCVPFILE(void) {
    return krutil::ConversionCall([] { return convert::ReadProfileSettings(); });
}

int16_t BCVUSTOLOCAL(char* out, const char* mask, int16_t type, uint32_t width) {
    return krutil::ConversionCall([&] { return convert::UsToLocal(out, mask, type, width); });
}

int16_t BCVLOCALTOUS(char* out, const char* mask, int16_t type, uint32_t width) {
    return krutil::ConversionCall([&] { return convert::LocalToUs(out, mask, type, width); });
}

int16_t XLMCHKKR(void) {
    return krutil::ConversionCall([] { return convert::IsKrExeLoaded(); });
}

}  // extern "C"
