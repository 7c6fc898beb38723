// The driver's message table: ordered, unique, and delivered as 1252 bytes exactly.
#include "krdbf/messages.h"

#include <gtest/gtest.h>

#include <string>

namespace krdbf {
namespace {

// Equal neighbours fail the strict comparison just as swapped ones do, so one pass proves both
// order and uniqueness.
TEST(MessagesTest, TableIsAscendingAndUnique) {
    const auto table = MessageTable();
    // Without this stop an empty table would pass, since the loop would compare nothing.
    ASSERT_FALSE(table.empty());
    for (size_t index = 1; index < table.size(); ++index) {
        EXPECT_LT(table[index - 1].id, table[index].id) << "at " << table[index].id;
    }
}

TEST(MessagesTest, TextsAreDeliveredAs1252) {
    struct Case {
        uint16_t id;
        const char* ansi;
    };

    // A hex escape takes in every hex digit after it, so a text with a to f or a digit next must
    // be split, as 30100 is before "berlauf". In 1252 \xDF is one byte where UTF-8 has two, so
    // unconverted text fails.
    const Case cases[] = {
        {2700, "Token zu gro\xDF: "},
        {2701, "Zahl zu gro\xDF: "},
        {2702, "Zahl enth\xE4lt ung\xFCltige Zeichen: "},
        {2703, "Falsches Hochkomma-Zeichen: "},
        {1503, "Nicht gen\xFCgend freier Speicher f\xFCr diesen Befehl"},
        {30043, "Nicht gen\xFCgend freier Speicher f\xFCr diesen Befehl"},
        {3944, "Flie\xDFkomma-Fehler.  Abfrage abgebrochen!"},
        {1227, "Vorgang abgebrochen!"},
        {1210, " in "},
        {3870, "Fehlender  Tabellenname in DROP TABLE-Anweisung"},
        {3800,
         "Nur SELECT-, INSERT-, UPDATE-, DELETE-, CREATE- und DROP- \nAnweisungen werden "
         "unterst\xFCtzt"},
        {1511,
         "Bei aktivierter Sperre SHARE ausf\xFChren oder in der KRX.INI-Datei die Zeile "
         "Locking=NONE einf\xFCgen. "},
        {20103, "FTNY"},
        {20110, "KRDBF"},
        {20111, "FTNY"},
        {20112, "KR.HLP"},
        {4409, "MDX-Datei ist voll (maximal 47 Tags)."},
        {30100,
         "Sortierstapel-\xDC"
         "berlauf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(MessageText(c.id), c.ansi);
    }
    EXPECT_EQ(MessageText(9999), "");
}

TEST(MessagesTest, LoadMessageCutsToTheBuffer) {
    char buffer[6];
    // Six bytes hold five characters and the terminator.
    EXPECT_EQ(LoadMessage(2701, buffer, sizeof buffer), 5);
    EXPECT_STREQ(buffer, "Zahl ");
    // The buffer still holds "Zahl " here, so the next check proves that size 1 writes the
    // terminator.
    EXPECT_EQ(LoadMessage(2701, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
}  // namespace krdbf
