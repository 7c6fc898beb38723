// KRUTIL's message numbers and their texts (the library's string resources).
#pragma once

#include <cstdint>
#include <span>

#include "krutil/export.h"
#include "platform/string_table.h"

namespace krutil {

// Conversion exports return these numbers and GetLastError hands them out, so changing one changes
// what callers see. New ones must not exceed 32767, because RecordError takes the code as int16_t.
constexpr uint16_t kMsgCannotCreateFile = 1501;
constexpr uint16_t kMsgCannotDeleteFile = 1502;
// Same wording as kMsgOutOfMemory (30043); the number alone tells the two apart.
constexpr uint16_t kMsgDosOutOfMemory = 1503;
constexpr uint16_t kMsgDiskFull = 1506;
constexpr uint16_t kMsgInvalidFileHandle = 1507;
constexpr uint16_t kMsgFileAccessDenied = 1508;
constexpr uint16_t kMsgFileNotFound = 1509;
constexpr uint16_t kMsgPathNotFound = 1510;
constexpr uint16_t kMsgRunShare = 1511;
constexpr uint16_t kMsgRegionLocked = 1512;
constexpr uint16_t kMsgShareBufferOverflow = 1514;
constexpr uint16_t kMsgMaskTooLong = 3501;
constexpr uint16_t kMsgExponentNeedsSign = 3502;
constexpr uint16_t kMsgExponentNeedsDigit = 3503;
constexpr uint16_t kMsgQuoteNotClosed = 3504;
constexpr uint16_t kMsgScaleNeedsOperator = 3505;
constexpr uint16_t kMsgScaleNeedsPower = 3506;
constexpr uint16_t kMsgCommandNotClosed = 3507;
constexpr uint16_t kMsgPartialValue = 3508;
// Covers both directions: a date text with a time such as 24:00:00 that cannot become a number,
// and a number such as 1e100 that cannot become a date.
constexpr uint16_t kMsgDateInvalid = 3509;
// Despite the name, also the answer for a nonzero value too small for a normal float, such as
// 1e-40.
constexpr uint16_t kMsgOverflowFloat32 = 3510;
constexpr uint16_t kMsgOverflowInt16 = 3511;
constexpr uint16_t kMsgOverflowDecimal = 3512;
// Reported for a packed decimal beyond a double's range, for instance 401 nines without fraction
// digits.
constexpr uint16_t kMsgExponentTooLarge = 3513;
constexpr uint16_t kMsgOverflowInt32 = 3514;
constexpr uint16_t kMsgInvalidYear = 3515;
constexpr uint16_t kMsgInvalidMonth = 3516;
constexpr uint16_t kMsgInvalidDay = 3517;
constexpr uint16_t kMsgInvalidHour = 3518;
constexpr uint16_t kMsgInvalidMinute = 3519;
constexpr uint16_t kMsgInvalidSecond = 3520;
constexpr uint16_t kMsgInvalidSecondFraction = 3521;
constexpr uint16_t kMsgInvalidDateMaskChar = 3522;
constexpr uint16_t kMsgInvalidNumberMaskChar = 3523;
constexpr uint16_t kMsgInvalidGeneralMaskChar = 3524;
constexpr uint16_t kMsgTextNotNumber = 3525;
constexpr uint16_t kMsgTextNotDate = 3526;
// From here to 22308 the texts are lists to pick from, not sentences. At three characters a month,
// the third abbreviation starts at offset 6 of the 1252 text.
constexpr uint16_t kMsgMonthAbbreviations = 22300;
constexpr uint16_t kMsgAlternativeMonthAbbreviations = 22301;
constexpr uint16_t kMsgMonthNames = 22302;
constexpr uint16_t kMsgAlternativeMonthNames = 22303;
// The day lists start with Sunday, so Sunday is index 0 and Wednesday index 3.
constexpr uint16_t kMsgDayAbbreviations = 22304;
constexpr uint16_t kMsgAlternativeDayAbbreviations = 22305;
constexpr uint16_t kMsgDayNames = 22306;
constexpr uint16_t kMsgAlternativeDayNames = 22307;
constexpr uint16_t kMsgMaskLetters = 22308;
constexpr uint16_t kMsgCannotOpenFile = 30040;
constexpr uint16_t kMsgFileIoError = 30041;
constexpr uint16_t kMsgCannotRenameFile = 30042;
constexpr uint16_t kMsgOutOfMemory = 30043;
constexpr uint16_t kMsgTooManyOpenFiles = 30045;
constexpr uint16_t kMsgReservedFileName = 30047;

// The table of every KRUTIL message, texts in UTF-8 as the source holds them. Visible to
// KRLIB, which words some KRUTIL failures itself (a text that holds no number).
KR_KRUTIL_API std::span<const platform::StringResource> MessageTable();

}  // namespace krutil
