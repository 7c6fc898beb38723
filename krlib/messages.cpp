// KRLIB's string table. Texts stand here in UTF-8 exactly as users see them; LoadMessage
// hands them out as 1252 bytes.
#include "krlib/messages.h"

namespace krlib {

namespace {

// clang-format off
constexpr platform::StringResource kMessages[] = {
    {1000, "KR-Fehler"},
    {1001, "KR-Warnung"},
    {1501, "Kann Datei nicht erstellen:"},
    {1502, "Kann Datei nicht löschen:"},
    {1506, "Nicht genügend freier Speicherplatz"},
    {2700, "Token zu groß: "},
    {2703, "Falsches Hochkomma-Zeichen: "},
    {4100, "Maximale Anzahl an Verbindungs- und Anweisungszugriffe erreicht."},
    {4101, "Verbindungs- oder Anweisungszugriff ist ungültig."},
    {4102, "Interner Fehler bei Konvertierung eines Wert-Datentyps."},
    {4103, "Falsche Spaltenzahl. Spaltenzahlen liegen zwischen 1 und der Zahl, die von der SELECT-Anweisung zurückgegeben werden."},
    {4104, "Angeforderte Spalteninformation ist aufgrund des vorgegebenen Datentyps nicht relevant."},
    {4105, "Maximale Anzahl aktuell geöffneter Programme erreicht"},
    {4106, "Werte für Spalten können nur in aufsteigender Spaltenzahl-Reihenfolge (Spalte 1, Spalte 2, ...) abgerufen werden. Wert einer Spalte kann nicht wiederholt abgerufen werden."},
    {4107, "Datenbanktreiber DLL kann nicht geöffnet werden. Muß im aktuellen Verzeichnis bzw. im DOS-PFAD stehen."},
    {4108, "Datenbanktreiber dieser Versionsnummer ist nicht kompatibel mit dieser KRLIB-Version."},
    {4109, "Verbindungs-String an krConnect muß fehlenden String DRV=<driver_name> enthalten."},
    {4110, "Letzter Parameter für krValChar oder krValCharBuf  muß Null sein, wenn zugrundeliegender Datentyp kein Zeichen-String ist."},
    {4111, "krBindCol kann nicht in Verbindung mit krFetchNext, krFetchPrev, krFetchRandom oder krFetchNumRecs aufgerufen werden."},
    {4112, "krBindCol wurde nicht für alle Spalten in der SELECT-Anweisung aufgerufen."},
    {4113, "Verknüpfung mit folgendem Verbindungs-String nicht möglich: "},
    {4114, "Verbundenes Datenbanksystem unterstützt nicht diese Transaktionen."},
    {4115, "Verbundenes Datenbanksystem unterstützt nicht Commit."},
    {4116, "Verbundenes Datenbanksystem unterstützt nicht Rollback."},
    {4117, "krBeginTran muß vor krCommit oder krRollback aufgerufen werden, um Transaktion zu starten."},
    {4118, "krCommit oder krRollback  aufrufen, um die bereits aktive Transaktion zu beenden."},
    {4119, "Auszuführende SQL-Anweisung wurde nicht eingegeben."},
    {4120, "Trace-Modus ist aktiviert."},
    {4121, "Der Name der Trace-Datei ist ungültig."},
    {4122, "Trace-Modus ist deaktiviert."},
    {4123, "krFetchSetOptions muß vor krBindCol oder einer krFetch-Funktion aufgerufen werden."},
    {4124, "krFetchPrev oder krFetchRandom können nicht aktiviert werden, wenn die Datensatzgröße 65 KB übersteigt."},
    {4125, "krFetchPrev, krFetchRandom oder krFetchNumRecs können nicht aktiviert werden, bevor nicht krFetchSetOptions zum zufälligen Zugriff aktiviert wurde."},
    {4126, "Mehr als eine geöffnete Verbindung zum OS/2 Database Manager ist nicht möglich."},
    {4127, "Funktion kann nur aufgerufen werden, wenn die aktuelle Anweisung eine SELECT-Anweisung ist."},
    {30040, "Kann Datei nicht öffnen: "},
    {30041, "Fehler bei Dateieingabe/-ausgabe"},
    {30043, "Nicht genügend freier Speicher für diesen Befehl"},
    {30045, "Maximale Anzahl geöffneter Dateien erreicht"},
    {30047, "Reservierter Dateiname kann nicht geöffnet werden:"},
};
// clang-format on

}  // namespace

std::span<const platform::StringResource> MessageTable() {
    return kMessages;
}

int LoadMessage(uint16_t id, char* buffer, size_t size) {
    return platform::LoadString(MessageTable(), id, buffer, size);
}

}  // namespace krlib
