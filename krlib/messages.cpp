// KRLIB's string table. Texts stand here in UTF-8 exactly as users see them; LoadMessage
// hands them out as 1252 bytes.
#include "krlib/messages.h"

namespace krlib {

namespace {

// clang-format off
constexpr platform::StringResource kMessages[] = {
    {kMsgKrError, "KR-Fehler"},
    {kMsgKrWarning, "KR-Warnung"},
    {kMsgCannotCreateFile, "Kann Datei nicht erstellen:"},
    {kMsgCannotDeleteFile, "Kann Datei nicht löschen:"},
    {kMsgDiskFull, "Nicht genügend freier Speicherplatz"},
    {kMsgTokenTooLong, "Token zu groß: "},
    {kMsgBadQuote, "Falsches Hochkomma-Zeichen: "},
    {kMsgTooManyHandles, "Maximale Anzahl an Verbindungs- und Anweisungszugriffe erreicht."},
    {kMsgInvalidHandle, "Verbindungs- oder Anweisungszugriff ist ungültig."},
    {kMsgConversionFault, "Interner Fehler bei Konvertierung eines Wert-Datentyps."},
    {kMsgBadColumn, "Falsche Spaltenzahl. Spaltenzahlen liegen zwischen 1 und der Zahl, die von der SELECT-Anweisung zurückgegeben werden."},
    {kMsgColumnInfoIrrelevant, "Angeforderte Spalteninformation ist aufgrund des vorgegebenen Datentyps nicht relevant."},
    {kMsgTooManyApplications, "Maximale Anzahl aktuell geöffneter Programme erreicht"},
    {kMsgColumnOrder, "Werte für Spalten können nur in aufsteigender Spaltenzahl-Reihenfolge (Spalte 1, Spalte 2, ...) abgerufen werden. Wert einer Spalte kann nicht wiederholt abgerufen werden."},
    {kMsgDriverNotLoadable, "Datenbanktreiber DLL kann nicht geöffnet werden. Muß im aktuellen Verzeichnis bzw. im DOS-PFAD stehen."},
    {kMsgDriverVersion, "Datenbanktreiber dieser Versionsnummer ist nicht kompatibel mit dieser KRLIB-Version."},
    {kMsgNoDriverName, "Verbindungs-String an krConnect muß fehlenden String DRV=<driver_name> enthalten."},
    {kMsgPieceLengthNotZero, "Letzter Parameter für krValChar oder krValCharBuf  muß Null sein, wenn zugrundeliegender Datentyp kein Zeichen-String ist."},
    {kMsgBindWithFetch, "krBindCol kann nicht in Verbindung mit krFetchNext, krFetchPrev, krFetchRandom oder krFetchNumRecs aufgerufen werden."},
    {kMsgNotAllBound, "krBindCol wurde nicht für alle Spalten in der SELECT-Anweisung aufgerufen."},
    {kMsgBadConnectString, "Verknüpfung mit folgendem Verbindungs-String nicht möglich: "},
    {kMsgNoTransactions, "Verbundenes Datenbanksystem unterstützt nicht diese Transaktionen."},
    {kMsgNoCommit, "Verbundenes Datenbanksystem unterstützt nicht Commit."},
    {kMsgNoRollback, "Verbundenes Datenbanksystem unterstützt nicht Rollback."},
    {kMsgNoTransactionActive, "krBeginTran muß vor krCommit oder krRollback aufgerufen werden, um Transaktion zu starten."},
    {kMsgTransactionActive, "krCommit oder krRollback  aufrufen, um die bereits aktive Transaktion zu beenden."},
    {kMsgNoSqlText, "Auszuführende SQL-Anweisung wurde nicht eingegeben."},
    {kMsgTraceOn, "Trace-Modus ist aktiviert."},
    {kMsgTraceNameInvalid, "Der Name der Trace-Datei ist ungültig."},
    {kMsgTraceOff, "Trace-Modus ist deaktiviert."},
    {kMsgFetchOptionsTooLate, "krFetchSetOptions muß vor krBindCol oder einer krFetch-Funktion aufgerufen werden."},
    {kMsgRowTooLarge, "krFetchPrev oder krFetchRandom können nicht aktiviert werden, wenn die Datensatzgröße 65 KB übersteigt."},
    {kMsgNoRandomAccess, "krFetchPrev, krFetchRandom oder krFetchNumRecs können nicht aktiviert werden, bevor nicht krFetchSetOptions zum zufälligen Zugriff aktiviert wurde."},
    {kMsgOneDatabaseManager, "Mehr als eine geöffnete Verbindung zum OS/2 Database Manager ist nicht möglich."},
    {kMsgNotSelect, "Funktion kann nur aufgerufen werden, wenn die aktuelle Anweisung eine SELECT-Anweisung ist."},
    {kMsgCannotOpenFile, "Kann Datei nicht öffnen: "},
    {kMsgFileIo, "Fehler bei Dateieingabe/-ausgabe"},
    {kMsgOutOfMemory, "Nicht genügend freier Speicher für diesen Befehl"},
    {kMsgTooManyFiles, "Maximale Anzahl geöffneter Dateien erreicht"},
    {kMsgReservedFileName, "Reservierter Dateiname kann nicht geöffnet werden:"},
};
// clang-format on

}  // namespace

// The span refers to the constant array itself, so nothing is copied and the view stays valid as
// long as the program runs. The rows stand in ascending order of their numbers, from 1000 to
// 30047, and the callers are promised that order: a new message goes in at its place, not at the
// end. The message test demands strictly rising numbers, which also rules out giving one number
// two texts.
std::span<const platform::StringResource> MessageTable() {
    // The length of the span comes from the array type, so a row added to the table needs no count
    // changed elsewhere.
    return kMessages;
}

// The result counts 1252 bytes, not the bytes of the source text: "Token zu groß: " takes 16 bytes
// in UTF-8 but gives 15 here, as ß shrinks from two bytes to one. A buffer of 6 bytes receives
// "KR-Fe" from "KR-Fehler", since one byte is kept for the terminator. Blanks are part of a text,
// including the one at the end of 2700 and the double one inside 4118. A character that 1252 lacks
// cannot be delivered unchanged, so texts must keep to that character set.
int LoadMessage(uint16_t id, char* buffer, size_t size) {
    return platform::LoadString(MessageTable(), id, buffer, size);
}

}  // namespace krlib
