// The driver's handle registry: the 32-bit handles the client keeps are numbers handed out
// here, never addresses, so a stale, foreign or made-up handle finds nothing and is refused
// like the null handle. Numbers are not reused while the process lives (0 and 65535 are
// never issued: 0 is the null handle, 65535 marks a reserved slot in the client).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kr_types.h"
#include "krdbf/frame/error_queue.h"

namespace krdbf {

enum class HandleKind : uint8_t { Connection = 1, Statement = 2 };

// RegisterHandle: a new handle for object of kind. May throw std::bad_alloc.
// Requires: object stays valid until UnregisterHandle.
DBHANDLE RegisterHandle(HandleKind kind, ErrorCarrier* object);

// The object of handle if it is live and of kind; nullptr for 0, unknown, ended or other
// kinds of handles.
ErrorCarrier* FindHandle(DBHANDLE handle, HandleKind kind);

// Forgets handle; later lookups find nothing. Unknown handles are ignored.
void UnregisterHandle(DBHANDLE handle);

// Live handles (tests).
size_t LiveHandleCount();
// The live handles of kind, in ascending order (tests and diagnostics). May throw
// std::bad_alloc.
std::vector<DBHANDLE> LiveHandles(HandleKind kind);

}  // namespace krdbf
