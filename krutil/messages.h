// KRUTIL's message numbers and their texts (the library's string resources).
#pragma once

#include <cstdint>
#include <span>

#include "platform/string_table.h"

namespace krutil {

constexpr uint16_t kMsgDateInvalid = 3509;
constexpr uint16_t kMsgOverflowFloat32 = 3510;
constexpr uint16_t kMsgOverflowInt16 = 3511;
constexpr uint16_t kMsgOverflowDecimal = 3512;
constexpr uint16_t kMsgOverflowInt32 = 3514;
constexpr uint16_t kMsgMonthAbbreviations = 22300;
constexpr uint16_t kMsgAlternativeMonthAbbreviations = 22301;
constexpr uint16_t kMsgMonthNames = 22302;
constexpr uint16_t kMsgAlternativeMonthNames = 22303;
constexpr uint16_t kMsgDayAbbreviations = 22304;
constexpr uint16_t kMsgAlternativeDayAbbreviations = 22305;
constexpr uint16_t kMsgDayNames = 22306;
constexpr uint16_t kMsgAlternativeDayNames = 22307;
constexpr uint16_t kMsgMaskLetters = 22308;
constexpr uint16_t kMsgOutOfMemory = 30043;

// The table of every KRUTIL message, texts in UTF-8 as the source holds them.
std::span<const platform::StringResource> MessageTable();

}  // namespace krutil
