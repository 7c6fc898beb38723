// String resources: each library keeps a compiled-in table of (number, text) pairs, the
// texts written in UTF-8 in the source and handed out as 1252 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/export.h"

namespace platform {

struct StringResource {
    uint16_t id;
    const char* utf8;  // source text in UTF-8
};

// LoadString: copies the text of `id` as 1252 bytes into buffer, cut to size - 1
// characters, with a terminator; returns the characters copied. An unknown id gives ""
// and 0. Requires: size >= 1. The table is searched as given (sorted or not).
KR_PLATFORM_API int LoadString(std::span<const StringResource> table,
                               uint16_t id,
                               char* buffer,
                               size_t size);

}  // namespace platform
