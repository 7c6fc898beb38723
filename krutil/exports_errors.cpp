// The error-store and trace exports of KRUTIL (BEU*): each runs the runtime code inside
// ExportGuard; a failure that escapes it ends the call quietly (0, or nothing).
#include <cstdarg>

#include "krutil.h"
#include "krutil/export_guard.h"
#include "krutil/runtime/error_store.h"
#include "krutil/runtime/trace.h"

extern "C" {

int16_t BEUERGET(int16_t* code, char* buffer, uint16_t size) {
    return krutil::ExportGuard(0, [&] { return krutil::GetLastError(code, buffer, size); });
}

int16_t BEUDBLIB(int16_t flag) {
    return krutil::ExportGuard(0, [&] { return krutil::RegisterLibrary(flag); });
}

KRHTRACE BEUTRACEOPEN(const char* path, int16_t flags) {
    return krutil::ExportGuard(0, [&] { return krutil::TheTraceTable().Open(path, flags); });
}

void BEUTRACECLOSE(KRHTRACE trace) {
    krutil::ExportGuard(krutil::kNoResult, [&] { krutil::TheTraceTable().Close(trace); });
}

void _BEUTRACEWRITE(KRHTRACE trace, const char* format, ...) {
    va_list args;
    va_start(args, format);
    krutil::ExportGuard(krutil::kNoResult,
                        [&] { krutil::TheTraceTable().Write(trace, format, args); });
    va_end(args);
}

}  // extern "C"
