// KRLIB's message numbers and their texts (the library's string resources): its own codes
// 4100 to 4127, the token scanner's texts and those of the shared file routines.
#pragma once

#include <cstdint>
#include <span>

#include "platform/string_table.h"

namespace krlib {

constexpr uint16_t kMsgKrError = 1000;
constexpr uint16_t kMsgKrWarning = 1001;
constexpr uint16_t kMsgCannotCreateFile = 1501;
constexpr uint16_t kMsgCannotDeleteFile = 1502;
constexpr uint16_t kMsgDiskFull = 1506;
constexpr uint16_t kMsgTokenTooLong = 2700;
constexpr uint16_t kMsgBadQuote = 2703;
constexpr uint16_t kMsgTooManyHandles = 4100;
constexpr uint16_t kMsgInvalidHandle = 4101;
constexpr uint16_t kMsgConversionFault = 4102;
constexpr uint16_t kMsgBadColumn = 4103;
constexpr uint16_t kMsgColumnInfoIrrelevant = 4104;
constexpr uint16_t kMsgTooManyApplications = 4105;
constexpr uint16_t kMsgColumnOrder = 4106;
constexpr uint16_t kMsgDriverNotLoadable = 4107;
constexpr uint16_t kMsgDriverVersion = 4108;
constexpr uint16_t kMsgNoDriverName = 4109;
constexpr uint16_t kMsgPieceLengthNotZero = 4110;
constexpr uint16_t kMsgBindWithFetch = 4111;
constexpr uint16_t kMsgNotAllBound = 4112;
constexpr uint16_t kMsgBadConnectString = 4113;
constexpr uint16_t kMsgNoTransactions = 4114;
constexpr uint16_t kMsgNoCommit = 4115;
constexpr uint16_t kMsgNoRollback = 4116;
constexpr uint16_t kMsgNoTransactionActive = 4117;
constexpr uint16_t kMsgTransactionActive = 4118;
constexpr uint16_t kMsgNoSqlText = 4119;
constexpr uint16_t kMsgTraceOn = 4120;
constexpr uint16_t kMsgTraceNameInvalid = 4121;
constexpr uint16_t kMsgTraceOff = 4122;
constexpr uint16_t kMsgFetchOptionsTooLate = 4123;
constexpr uint16_t kMsgRowTooLarge = 4124;
constexpr uint16_t kMsgNoRandomAccess = 4125;
constexpr uint16_t kMsgOneDatabaseManager = 4126;
constexpr uint16_t kMsgNotSelect = 4127;
constexpr uint16_t kMsgCannotOpenFile = 30040;
constexpr uint16_t kMsgFileIo = 30041;
constexpr uint16_t kMsgOutOfMemory = 30043;
constexpr uint16_t kMsgTooManyFiles = 30045;
constexpr uint16_t kMsgReservedFileName = 30047;

// Every KRLIB message, sorted by number, texts in UTF-8 as the source holds them.
std::span<const platform::StringResource> MessageTable();

// LoadString over KRLIB's table: the 1252 text of id cut to size - 1 characters; the count.
// Requires: size >= 1.
int LoadMessage(uint16_t id, char* buffer, size_t size);

}  // namespace krlib
