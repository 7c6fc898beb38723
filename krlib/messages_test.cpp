// KRLIB's message table: numbers unique and sorted, texts delivered as 1252 bytes.
#include "krlib/messages.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/codepage.h"

namespace krlib {
namespace {

// Checks the message table both as it stands in the source and as LoadMessage delivers it. The
// first test looks at the numbers alone; the others load texts into 512 bytes, which must stay
// more than the longest text needs, or the round trip would compare a cut one. That round trip
// shows that no character is lost, while the fixed byte strings at the end pin the encoding
// itself.
TEST(MessagesTest, NumbersAreSortedAndUnique) {
    const auto table = MessageTable();
    for (size_t index = 1; index < table.size(); ++index) {
        EXPECT_LT(table[index - 1].id, table[index].id) << table[index].id;
    }
}

TEST(MessagesTest, EveryOwnCodeHasAText) {
    // The loop takes every number from 4100 to 4127, so this range may have no gaps.
    for (uint16_t code = kMsgTooManyHandles; code <= kMsgNotSelect; ++code) {
        char text[512];
        EXPECT_GT(LoadMessage(code, text, sizeof text), 0) << code;
    }
}

// Every text survives the way to 1252 whole: one byte per character, nothing replaced.
TEST(MessagesTest, EveryTextComesBackUnchangedFrom1252) {
    for (const platform::StringResource& resource : MessageTable()) {
        SCOPED_TRACE(resource.id);
        char text[512];
        const int length = LoadMessage(resource.id, text, sizeof text);
        EXPECT_EQ(platform::AnsiToUtf8(std::string_view(text, static_cast<size_t>(length))),
                  resource.utf8);
        std::string_view utf8 = resource.utf8;
        size_t characters = 0;
        for (const char c : utf8) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so the two
            // bytes of ß (C3 9F) make one character.
            characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        EXPECT_EQ(static_cast<size_t>(length), characters);
    }
}

TEST(MessagesTest, GermanTextsComeAs1252Bytes) {
    struct Case {
        uint16_t id;
        const char* ansi;
    };

    // Some strings are split after \xf6 because a hex escape takes in all hex digits that follow
    // it: the "ff" of "ffnet" would become part of the escape.
    const Case cases[] = {
        {4101, "Verbindungs- oder Anweisungszugriff ist ung\xfcltig."},
        {4105,
         "Maximale Anzahl aktuell ge\xf6"
         "ffneter Programme erreicht"},
        {4107,
         "Datenbanktreiber DLL kann nicht ge\xf6"
         "ffnet werden. Mu\xdf im aktuellen "
         "Verzeichnis bzw. im DOS-PFAD stehen."},
        {4113, "Verkn\xfcpfung mit folgendem Verbindungs-String nicht m\xf6glich: "},
        {4118,
         "krCommit oder krRollback  aufrufen, um die bereits aktive Transaktion zu "
         "beenden."},
        {2700, "Token zu gro\xdf: "},
        {1502, "Kann Datei nicht l\xf6schen:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        char text[512];
        LoadMessage(c.id, text, sizeof text);
        EXPECT_EQ(std::string(text), std::string(c.ansi));
    }
}

}  // namespace
}  // namespace krlib
