// The driver's message table: every message number KRDBF raises or loads, with its German
// text as the driver's string table holds it. Texts are stored in UTF-8 and handed out as
// 1252 bytes by LoadMessage. Message numbers that the frame and the tokenizer use by name
// are the constants below; other folders add names here as they need them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/string_table.h"

namespace krdbf {

// Storage, files and memory.
constexpr uint16_t kMsgCancelled = 1227;          // "Vorgang abgebrochen!"
constexpr uint16_t kMsgNoOptions = 1242;          // "Keine Optionen verfügbar"
constexpr uint16_t kMsgOutOfMemory = 1503;        // "Nicht genügend freier Speicher für ..."
constexpr uint16_t kMsgOutOfMemoryCommand = 30043;  // the same text, raised by the tokenizer
// Tokens and numbers.
constexpr uint16_t kMsgTokenTooLong = 2700;       // "Token zu groß: "
constexpr uint16_t kMsgNumberTooLarge = 2701;     // "Zahl zu groß: "
constexpr uint16_t kMsgNumberInvalid = 2702;      // "Zahl enthält ungültige Zeichen: "
constexpr uint16_t kMsgBadQuote = 2703;           // "Falsches Hochkomma-Zeichen: "
// Expressions.
constexpr uint16_t kMsgFloatingPoint = 3944;      // "Fließkomma-Fehler.  Abfrage abgebrochen!"
// Driver texts.
constexpr uint16_t kMsgLogicalLetters = 20103;    // "FTNY": false, true, false, true
constexpr uint16_t kMsgSectionName = 20110;       // "KRDBF": the driver's KRX.INI section
constexpr uint16_t kMsgInfoLetters = 20111;       // "FTNY": DBGETINFO type 21
constexpr uint16_t kMsgHelpFile = 20112;          // "KR.HLP"

// The whole table, in ascending message number.
std::span<const platform::StringResource> MessageTable();

// LoadString on the driver's table: the text of id as 1252 bytes, cut to size - 1
// characters and terminated; the characters copied; "" and 0 for an unknown id.
// Requires: buffer != nullptr, size >= 1.
int LoadMessage(uint16_t id, char* buffer, size_t size);

// The whole text of id as 1252 bytes ("" for an unknown id), at most 511 characters.
std::string MessageText(uint16_t id);

}  // namespace krdbf
