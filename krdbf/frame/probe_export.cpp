// The one extra export of the probe build of the driver (libkrdbfprb.so, tests only): it
// tells a test program the settings of the driver's live connections, so that a connect
// made through KRLIB can be checked on the Connection the driver actually made.
#include <cstdint>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/handle_registry.h"

// KRDBFPROBE: the options, openFileCache and createLevel of the index-th live connection
// (in handle order); the number of live connections, or -1 when index is out of range
// (outputs untouched). Null outputs are skipped.
extern "C" __attribute__((visibility("default"))) int32_t KRDBFPROBE(
    int32_t index, uint8_t* options, uint16_t* openFileCache, uint16_t* createLevel) noexcept {
    return krdbf::DriverCall<int32_t>(-1, [&]() -> int32_t {
        const std::vector<DBHANDLE> handles = krdbf::LiveHandles(krdbf::HandleKind::Connection);
        if (index < 0 || static_cast<size_t>(index) >= handles.size()) {
            return -1;
        }
        const krdbf::Connection* connection =
            krdbf::FindConnection(handles[static_cast<size_t>(index)]);
        if (options != nullptr) {
            *options = connection->options;
        }
        if (openFileCache != nullptr) {
            *openFileCache = connection->openFileCache;
        }
        if (createLevel != nullptr) {
            *createLevel = connection->createLevel;
        }
        return static_cast<int32_t>(handles.size());
    });
}
