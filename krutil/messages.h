// KRUTIL's message numbers and their texts (the library's string resources).
#pragma once

#include <cstdint>
#include <span>

#include "platform/string_table.h"

namespace krutil {

constexpr uint16_t kMsgOutOfMemory = 30043;

// The table of every KRUTIL message, texts in UTF-8 as the source holds them.
std::span<const platform::StringResource> MessageTable();

}  // namespace krutil
