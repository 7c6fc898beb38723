/*
 * Pairs KRUTIL's message numbers with their German texts and hands the list out as one read-only
 * table. ErrorStore::Record searches it through platform::LoadString when it is given a code
 * without a text, and keeps the result in the task's buffer. Texts ending in a colon and a blank
 * leave room for a name or character to follow. The month and day rows are data rather than
 * messages: abbreviations are packed without separators, full names are split by commas. Each
 * abbreviation has three characters, but Mär takes four bytes in UTF-8, so stepping by three bytes
 * works on the 1252 form only.
 */
#include "krutil/messages.h"

namespace krutil {

namespace {

// Texts are UTF-8 here and reach callers as 1252 bytes.
constexpr platform::StringResource kMessages[] = {
    {kMsgCannotCreateFile, "Kann Datei nicht erstellen: "},
    {kMsgCannotDeleteFile, "Kann Datei nicht löschen: "},
    {kMsgDosOutOfMemory, "Nicht genügend freier Speicher für diesen Befehl"},
    {kMsgDiskFull, "Nicht genügend freier Speicherplatz"},
    {kMsgInvalidFileHandle, "Ungültiger Dateizeiger."},
    {kMsgFileAccessDenied, "Zugriff auf Datei verweigert."},
    {kMsgFileNotFound, "Datei nicht gefunden."},
    {kMsgPathNotFound, "Pfad nicht gefunden."},
    {kMsgRunShare,
     "Bei aktivierter Sperre SHARE ausführen oder in der KRX.INI-Datei die Zeile Locking=NONE "
     "einfügen. "},
    {kMsgRegionLocked, "Ganzer oder teilweiser Bereich bereits gesperrt. "},
    {kMsgShareBufferOverflow, "Sperre nicht durchgeführt! SHARE-Puffer Überlauf."},
    {kMsgMaskTooLong, "Formatmaske darf 79 Zeichen nicht überschreiten."},
    {kMsgExponentNeedsSign,
     "E-Formatzeichen muß von einem Vorzeichen gefolgt sein (z. B. '0,00E+00')."},
    {kMsgExponentNeedsDigit,
     "E-Formatzeichen muß von mindestens einer den Exponenten definierenden Ziffer gefolgt sein "
     "(z. B. '0,00E+00')."},
    {kMsgQuoteNotClosed,
     "Im String, der in der Formatmaske in Hochkommata gesetzt wurde, fehlt das zweite Hochkomma."},
    {kMsgScaleNeedsOperator,
     "Skalierungsbefehl muß von arithmetischem Zeichen ('*' für Multiplikation bzw. '/' für "
     "Division) gefolgt sein (z. B. '[S*1000]'."},
    {kMsgScaleNeedsPower,
     "Skalierungsoperator muß von einer Zehnerpotenz (10, 100, ...) gefolgt sein (z. B. "
     "'[S*1000]'."},
    {kMsgCommandNotClosed, "Befehlsende-Zeichen ']' fehlt in der Formatmaske (z. B. '[S*1000]'."},
    {kMsgPartialValue, "Teilwerte können nicht formatiert bzw. konvertiert werden."},
    {kMsgDateInvalid, "Ungültiges Datum kann nicht formatiert bzw. konvertiert werden."},
    {kMsgOverflowFloat32,
     "Überlauf bei Konvertierung eines Werts in single precision (einfache Genauigkeit)."},
    {kMsgOverflowInt16, "Überlauf bei Konvertierung eines Werts in eine kurze Ganzzahl."},
    {kMsgOverflowDecimal, "Überlauf bei Konvertierung eines Werts in eine Dezimalzahl."},
    {kMsgExponentTooLarge, "Exponent des zu konvertierenden Werts ist zu groß."},
    {kMsgOverflowInt32, "Überlauf bei Konvertierung eines Werts in eine hohe Ganzzahl."},
    {kMsgInvalidYear, "Ungültige Jahresangabe im Datum."},
    {kMsgInvalidMonth, "Ungültige Monatsangabe im Datum."},
    {kMsgInvalidDay, "Ungültige Tagesangabe im Datum."},
    {kMsgInvalidHour, "Ungültige Stundenangabe im Datum."},
    {kMsgInvalidMinute, "Ungültige Minutenangabe im Datum."},
    {kMsgInvalidSecond, "Ungültige Sekundenangabe im Datum."},
    {kMsgInvalidSecondFraction, "Ungültige Sekundenbruchteile im Datum."},
    {kMsgInvalidDateMaskChar, "Ungültiges Zeichen in Datumsformat-String: "},
    {kMsgInvalidNumberMaskChar, "Ungültiges Zeichen in Ziffernformat-String: "},
    {kMsgInvalidGeneralMaskChar, "Ungültiges Zeichen in allgemeinem Format-String: "},
    {kMsgTextNotNumber, "String kann nicht in Zahl konvertiert werden: "},
    {kMsgTextNotDate, "Kann nicht in Datum konvertiert werden: "},
    {kMsgMonthAbbreviations, "JanFebMärAprMaiJunJulAugSepOktNovDez"},
    {kMsgMonthNames,
     "Januar,Februar,März,April,Mai,Juni,Juli,August,September,Oktober,November,Dezember"},
    {kMsgDayAbbreviations, "SonMonDieMitDonFreSam"},
    {kMsgDayNames, "Sonntag,Montag,Dienstag,Mittwoch,Donnerstag,Freitag,Samstag"},
    {kMsgMaskLetters, "ymdhis"},
    {kMsgCannotOpenFile, "Kann Datei nicht öffnen: "},
    {kMsgFileIoError, "Fehler bei Dateieingabe/-ausgabe"},
    {kMsgCannotRenameFile, "Kann Datei nicht umbenennen"},
    {kMsgOutOfMemory, "Nicht genügend freier Speicher für diesen Befehl"},
    {kMsgTooManyOpenFiles, "Maximale Anzahl geöffneter Dateien erreicht"},
    {kMsgReservedFileName, "Reservierter Dateiname kann nicht geöffnet werden: "},
};

}  // namespace

// The span is a view of a constant array with static lifetime, so callers may keep it and nothing
// is copied. Its rows stand in ascending order of number, from 1501 to 30047. To be recorded
// whole, a text has to fit ErrorStore's 512 bytes, terminator included. Record casts its int16_t
// code to uint16_t for the lookup, which leaves these numbers unchanged because they all lie below
// 32768. A text does not identify its number: 1503 and 30043 share the same wording, so compare
// codes, not texts.
std::span<const platform::StringResource> MessageTable() {
    return kMessages;
}

}  // namespace krutil
