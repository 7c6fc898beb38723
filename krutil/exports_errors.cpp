// The error-store and trace exports of KRUTIL (BEU*): each takes the call lock, runs the
// runtime code and lets no exception out. The C header declares them without noexcept, so
// every body is one try block whose catch ends the call quietly.
#include <cstdarg>

#include "krutil.h"
#include "krutil/runtime/error_store.h"
#include "krutil/runtime/trace.h"
#include "platform/task.h"

extern "C" {

int16_t BEUERGET(int16_t* code, char* buffer, uint16_t size) {
    try {
        platform::CallLock lock;
        return krutil::GetLastError(code, buffer, size);
    } catch (...) {
        return 0;
    }
}

int16_t BEUDBLIB(int16_t flag) {
    try {
        platform::CallLock lock;
        return krutil::RegisterLibrary(flag);
    } catch (...) {
        return 0;
    }
}

KRHTRACE BEUTRACEOPEN(const char* path, int16_t flags) {
    try {
        platform::CallLock lock;
        return krutil::TheTraceTable().Open(path, flags);
    } catch (...) {
        return 0;
    }
}

void BEUTRACECLOSE(KRHTRACE trace) {
    try {
        platform::CallLock lock;
        krutil::TheTraceTable().Close(trace);
    } catch (...) {
    }
}

void _BEUTRACEWRITE(KRHTRACE trace, const char* format, ...) {
    va_list args;
    va_start(args, format);
    try {
        platform::CallLock lock;
        krutil::TheTraceTable().Write(trace, format, args);
    } catch (...) {
    }
    va_end(args);
}

}  // extern "C"
