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
constexpr uint16_t kMsgCancelled = 1227;            // "Vorgang abgebrochen!"
constexpr uint16_t kMsgNoOptions = 1242;            // "Keine Optionen verfügbar"
constexpr uint16_t kMsgOutOfMemory = 1503;          // "Nicht genügend freier Speicher für ..."
constexpr uint16_t kMsgOutOfMemoryCommand = 30043;  // the same text, raised by the tokenizer
// Table files and the file routines.
constexpr uint16_t kMsgInvalidFileFormat = 1200;    // "Ungültiges Dateiformat: "
constexpr uint16_t kMsgEncrypted = 1201;            // "Datenbank ist verschlüsselt ..."
constexpr uint16_t kMsgTooManyReferences = 1202;    // "Anzahl der maximal möglichen dBASE-..."
constexpr uint16_t kMsgMemoReadError = 1203;        // "Defekte Memodatei; Lesefehler"
constexpr uint16_t kMsgIndexOutOfDate = 1204;       // "Indexdatei hat falsches Datum. ..."
constexpr uint16_t kMsgIITooManyFields = 1218;      // "dBASE II-Dateien können maximal 32 ..."
constexpr uint16_t kMsgBadExtension = 1220;         // "Ungültige Dateinamenerweiterung: "
constexpr uint16_t kMsgDeleteOpenFile = 1226;       // "Geöffnete Datei kann nicht gelöscht ..."
constexpr uint16_t kMsgCannotCreate = 1501;         // "Kann Datei nicht erstellen: "
constexpr uint16_t kMsgCannotDelete = 1502;         // "Kann Datei nicht löschen: "
constexpr uint16_t kMsgDiskFull = 1506;             // "Nicht genügend freier Speicherplatz"
constexpr uint16_t kMsgInvalidHandle = 1507;        // "Ungültliger Dateizeiger."
constexpr uint16_t kMsgAccessDenied = 1508;         // "Zugriff auf Datei verweigert."
constexpr uint16_t kMsgFileNotFound = 1509;         // "Datei nicht gefunden."
constexpr uint16_t kMsgPathNotFound = 1510;         // "Pfad nicht gefunden."
constexpr uint16_t kMsgShareNeeded = 1511;          // "Bei aktivierter Sperre SHARE ..."
constexpr uint16_t kMsgRegionLocked = 1512;         // "Ganzer oder teilweiser Bereich ..."
constexpr uint16_t kMsgShareBufferOverflow = 1514;  // "Sperre nicht durchgeführt! ..."
constexpr uint16_t kMsgRecordReadError = 30020;     // "Defekte Datenbankdatei; Datensatz-..."
constexpr uint16_t kMsgCannotOpen = 30040;          // "Kann Datei nicht öffnen: "
constexpr uint16_t kMsgFileIo = 30041;              // "Fehler bei Dateieingabe/-ausgabe"
constexpr uint16_t kMsgCannotRename = 30042;        // "Kann Datei nicht umbenennen"
constexpr uint16_t kMsgTooManyOpenFiles = 30045;    // "Maximale Anzahl geöffneter Dateien ..."
constexpr uint16_t kMsgReservedName = 30047;        // "Reservierter Dateiname kann nicht ..."
// Tokens and numbers.
constexpr uint16_t kMsgTokenTooLong = 2700;    // "Token zu groß: "
constexpr uint16_t kMsgNumberTooLarge = 2701;  // "Zahl zu groß: "
constexpr uint16_t kMsgNumberInvalid = 2702;   // "Zahl enthält ungültige Zeichen: "
constexpr uint16_t kMsgBadQuote = 2703;        // "Falsches Hochkomma-Zeichen: "
// Expressions, dates and functions.
constexpr uint16_t kMsgInvalidDate = 3940;    // "Ungültiges Datum: "
constexpr uint16_t kMsgBadMonth = 3941;       // "Falscher Monat: "
constexpr uint16_t kMsgBadDay = 3942;         // "Falscher Tag: "
constexpr uint16_t kMsgFloatingPoint = 3944;  // "Fließkomma-Fehler.  Abfrage abgebrochen!"
constexpr uint16_t kMsgStringTooLong = 3945;  // "String-Ergebnisse darf nicht mehr als 512 ..."
constexpr uint16_t kMsgBadScale = 3949;       // "Ungültiger Skalierungsfaktor."
// Sorting.
constexpr uint16_t kMsgNoSortMemory = 3907;        // "Nicht genügend freier Speicher, um ..."
constexpr uint16_t kMsgSortStackOverflow = 30100;  // "Sortierstapel-Überlauf"
// Driver texts.
constexpr uint16_t kMsgLogicalLetters = 20103;  // "FTNY": false, true, false, true
constexpr uint16_t kMsgSectionName = 20110;     // "KRDBF": the driver's KRX.INI section
constexpr uint16_t kMsgInfoLetters = 20111;     // "FTNY": DBGETINFO type 21
constexpr uint16_t kMsgHelpFile = 20112;        // "KR.HLP"

// The whole table, in ascending message number.
std::span<const platform::StringResource> MessageTable();

// LoadString on the driver's table: the text of id as 1252 bytes, cut to size - 1
// characters and terminated; the characters copied; "" and 0 for an unknown id.
// Requires: buffer != nullptr, size >= 1.
int LoadMessage(uint16_t id, char* buffer, size_t size);

// The whole text of id as 1252 bytes ("" for an unknown id), at most 511 characters.
std::string MessageText(uint16_t id);

}  // namespace krdbf
