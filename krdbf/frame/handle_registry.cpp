// Handles are drawn from a counter that skips 0, 65535 and numbers still in use, and are
// mapped back through a hash table. Callers hold the driver's call lock.
#include "krdbf/frame/handle_registry.h"

#include <algorithm>
#include <unordered_map>

namespace krdbf {
namespace {

struct Registered {
    HandleKind kind;
    ErrorCarrier* object;
};

struct Registry {
    std::unordered_map<DBHANDLE, Registered> live;
    DBHANDLE next = 1;
};

Registry& TheRegistry() {
    // An object of the library, not of the heap: the client unloads the driver at every
    // disconnect, and the registry must go with the library.
    static Registry registry;
    return registry;
}

}  // namespace

DBHANDLE RegisterHandle(HandleKind kind, ErrorCarrier* object) {
    Registry& registry = TheRegistry();
    DBHANDLE handle = registry.next;
    while (handle == 0 || handle == 0xFFFF || registry.live.count(handle) != 0) {
        ++handle;
    }
    registry.live.emplace(handle, Registered{kind, object});
    registry.next = handle + 1;
    return handle;
}

ErrorCarrier* FindHandle(DBHANDLE handle, HandleKind kind) {
    if (handle == 0) {
        return nullptr;
    }
    const Registry& registry = TheRegistry();
    const auto found = registry.live.find(handle);
    if (found == registry.live.end() || found->second.kind != kind) {
        return nullptr;
    }
    return found->second.object;
}

void UnregisterHandle(DBHANDLE handle) {
    TheRegistry().live.erase(handle);
}

size_t LiveHandleCount() {
    return TheRegistry().live.size();
}

std::vector<DBHANDLE> LiveHandles(HandleKind kind) {
    std::vector<DBHANDLE> handles;
    for (const auto& entry : TheRegistry().live) {
        if (entry.second.kind == kind) {
            handles.push_back(entry.first);
        }
    }
    std::sort(handles.begin(), handles.end());
    return handles;
}

}  // namespace krdbf
