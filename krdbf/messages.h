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
constexpr uint16_t kMsgBadDecimalFormat = 1244;     // "Kein unterstützes Dezimalformat."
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
// Queries and expressions.
constexpr uint16_t kMsgIndexNotOpen = 1216;     // "Gewünschter Index muß zunächst geöffnet ..."
constexpr uint16_t kMsgUnknownOption = 1224;    // "Unbekannte Option: "
constexpr uint16_t kMsgDecimalFormat = 1244;    // "Kein unterstützes Dezimalformat."
constexpr uint16_t kMsgOnlyStatements = 3800;   // "Nur SELECT-, INSERT-, ... unterstützt"
constexpr uint16_t kMsgKeywordRepeated = 3804;  // "Schlüsselwort wiederholt gefunden: "
constexpr uint16_t kMsgUpdateNoField = 3858;    // "Fehlender Feldname in UPDATE-Anweisung"
constexpr uint16_t kMsgMissingClause = 3900;    // "Fehlende SQL-Klausel: "
constexpr uint16_t kMsgNotLogical = 3901;       // "WHERE-Klausel muß TRUE oder FALSE ..."
constexpr uint16_t kMsgTrailingText = 3902;     // "Unzulässige Zeichen am Ende einer Abfrage: "
constexpr uint16_t kMsgItemNotFound = 3903;     // "Feld nicht gefunden: "
constexpr uint16_t kMsgItemAmbiguous = 3904;    // "Feldname nicht eindeutig; ..."
constexpr uint16_t kMsgEmptyClause = 3905;      // "Leere SQL-Klausel gefunden"
constexpr uint16_t kMsgOrderSyntax = 3906;      // "Syntaxfehler in ORDER BY-Klausel: "
constexpr uint16_t kMsgUnknownFunction = 3920;  // "Unbekannte Funktion: "
constexpr uint16_t kMsgStringOffset = 3921;     // "Bereichsüberschreitung in Offset ..."
constexpr uint16_t kMsgMissingRightParen = 3922;   // "Fehlende Klammer rechts"
constexpr uint16_t kMsgFieldNotFound = 3923;       // "Feld nicht gefunden: "
constexpr uint16_t kMsgIncompatibleType = 3924;    // "Inkompatibler Datentyp im Ausdruck: "
constexpr uint16_t kMsgInvalidOperator = 3925;     // "Ungültiger Operator: "
constexpr uint16_t kMsgArgumentType = 3926;        // "Argument enthält falschen Datentyp ..."
constexpr uint16_t kMsgArgumentCount = 3927;       // "Unzulässige Anzahl von Argumenten ..."
constexpr uint16_t kMsgOrderPosition = 3928;       // "Ungültige Spaltenzahl in ORDER BY-..."
constexpr uint16_t kMsgFieldAmbiguous = 3929;      // "Feldname existiert bereits: "
constexpr uint16_t kMsgLogicalConstant = 3930;     // "Ungültige logische Konstante: "
constexpr uint16_t kMsgValueMissing = 3931;        // "Wert zulässig, aber nicht gefunden"
constexpr uint16_t kMsgBetweenAnd = 3932;          // "Fehlendes AND im BETWEEN-Operator"
constexpr uint16_t kMsgFunctionTypes = 3933;       // "Inkompatible Datentypen in Funktion: "
constexpr uint16_t kMsgMissingLeftParen = 3934;    // "Fehlende Klammer links hinter ..."
constexpr uint16_t kMsgNestingTooDeep = 3935;      // "Klammern zu tief geschachtelt: ..."
constexpr uint16_t kMsgAggregateNotHere = 3936;    // "Statistikfunktionen sind weder in ..."
constexpr uint16_t kMsgGroupConstant = 3937;       // "Konstante kann nicht in GROUP BY-..."
constexpr uint16_t kMsgFloatingPoint = 3944;       // "Fließkomma-Fehler.  Abfrage abgebrochen!"
constexpr uint16_t kMsgStringTooLong = 3945;       // "String-Ergebnisse darf nicht mehr ..."
constexpr uint16_t kMsgStackOverflow = 3946;       // "Stapel-Überlauf im Ausdruck-Evaluator. ..."
constexpr uint16_t kMsgBadScale = 3949;            // "Ungültiger Skalierungsfaktor."
constexpr uint16_t kMsgConversionFailed = 3950;    // "Konvertierungsfehler: "
constexpr uint16_t kMsgJoinInUpdate = 3953;        // "JOIN in UPDATE ist nicht zulässig."
constexpr uint16_t kMsgUnionInUpdate = 3956;       // "UNION in UPDATE ist nicht zulässig."
constexpr uint16_t kMsgGroupInUpdate = 3957;       // "GROUP in UPDATE ist nicht zulässig."
constexpr uint16_t kMsgDistinctInUpdate = 3958;    // "DISTINCT in UPDATE ist nicht zulässig."
constexpr uint16_t kMsgPackOpenFile = 3965;        // "Geöffnete Datei kann nicht gepackt ..."
constexpr uint16_t kMsgNestedAggregate = 3973;     // "Verschachtelte Statistikfunktionen ..."
constexpr uint16_t kMsgHavingColumn = 3974;        // "Felder in einer HAVING-Klausel ..."
constexpr uint16_t kMsgHavingWithoutGroup = 3975;  // "Having-Klausel existiert nicht ohne ..."
constexpr uint16_t kMsgUnionMismatch = 3980;       // "Feldzahlen oder Feldtypen in SELECT-..."
constexpr uint16_t kMsgUnionOrder = 3981;          // "Die ORDER BY-Klausel darf nur am Ende ..."
constexpr uint16_t kMsgUnionOrderPosition = 3982;  // "Die ORDER BY-Klausel muß die Spalten..."
constexpr uint16_t kMsgSubqueryItems = 3995;       // "Anzahl der Felder in der Unterabfrage ..."
constexpr uint16_t kMsgSubqueryRows = 3996;        // "Die Unterabfrage gibt mehr als einen ..."
constexpr uint16_t kMsgSubqueryBetween = 3997;     // "Unterabfragen in BETWEEN...AND-Klausel ..."
constexpr uint16_t kMsgParameterInList = 4001;     // "Bind-Parameter kann nicht in Select-..."
// Expressions, dates and functions.
constexpr uint16_t kMsgInvalidDate = 3940;  // "Ungültiges Datum: "
constexpr uint16_t kMsgBadMonth = 3941;     // "Falscher Monat: "
constexpr uint16_t kMsgBadDay = 3942;       // "Falscher Tag: "
constexpr uint16_t kMsgConversion = 3950;   // "Konvertierungsfehler: "
// Sorting.
constexpr uint16_t kMsgNoSortMemory = 3907;        // "Nicht genügend freier Speicher, um ..."
constexpr uint16_t kMsgSortStackOverflow = 30100;  // "Sortierstapel-Überlauf"
// Driver texts.
constexpr uint16_t kMsgLogicalLetters = 20103;   // "FTNY": false, true, false, true
constexpr uint16_t kMsgSectionName = 20110;      // "KRDBF": the driver's KRX.INI section
constexpr uint16_t kMsgInfoLetters = 20111;      // "FTNY": DBGETINFO type 21
constexpr uint16_t kMsgHelpFile = 20112;         // "KR.HLP"
constexpr uint16_t kMsgNotYetSupported = 20120;  // "Diese Abfrage wird noch nicht ..."

// The whole table, in ascending message number.
std::span<const platform::StringResource> MessageTable();

// LoadString on the driver's table: the text of id as 1252 bytes, cut to size - 1
// characters and terminated; the characters copied; "" and 0 for an unknown id.
// Requires: buffer != nullptr, size >= 1.
int LoadMessage(uint16_t id, char* buffer, size_t size);

// The whole text of id as 1252 bytes ("" for an unknown id), at most 511 characters.
std::string MessageText(uint16_t id);

}  // namespace krdbf
