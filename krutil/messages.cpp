#include "krutil/messages.h"

namespace krutil {

namespace {

// Texts are UTF-8 here and reach callers as 1252 bytes.
constexpr platform::StringResource kMessages[] = {
    {kMsgDateInvalid, "Ungültiges Datum kann nicht formatiert bzw. konvertiert werden."},
    {kMsgOverflowFloat32, "Überlauf bei Konvertierung eines Werts in single precision (einfache Genauigkeit)."},
    {kMsgOverflowInt16, "Überlauf bei Konvertierung eines Werts in eine kurze Ganzzahl."},
    {kMsgOverflowDecimal, "Überlauf bei Konvertierung eines Werts in eine Dezimalzahl."},
    {kMsgOverflowInt32, "Überlauf bei Konvertierung eines Werts in eine hohe Ganzzahl."},
    {kMsgMonthAbbreviations, "JanFebMärAprMaiJunJulAugSepOktNovDez"},
    {kMsgMonthNames, "Januar,Februar,März,April,Mai,Juni,Juli,August,September,Oktober,November,Dezember"},
    {kMsgDayAbbreviations, "SonMonDieMitDonFreSam"},
    {kMsgDayNames, "Sonntag,Montag,Dienstag,Mittwoch,Donnerstag,Freitag,Samstag"},
    {kMsgMaskLetters, "ymdhis"},
    {kMsgOutOfMemory, "Nicht genügend freier Speicher für diesen Befehl"},
};

}  // namespace

std::span<const platform::StringResource> MessageTable() { return kMessages; }

}  // namespace krutil
