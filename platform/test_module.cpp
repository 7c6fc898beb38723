// A tiny shared library that exists only for the module tests: something to find, load,
// look symbols up in and unload.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int32_t KrTestModuleAnswer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) const void* KrTestModuleAddress() {
    return reinterpret_cast<const void*>(&KrTestModuleAnswer);
}
