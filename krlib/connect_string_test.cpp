// Connection-string items and the connect-mode token scan.
#include "krlib/connect_string.h"

#include <gtest/gtest.h>

#include <string>

#include "krlib/guard.h"
#include "krlib/messages.h"

namespace krlib {
namespace {

TEST(ConnectStringTest, ScansTheValueToken) {
    struct Case {
        const char* text;
        const char* token;
    };

    // A hex escape takes every hex digit that follows. These end properly because "r" and "x" are
    // none; a letter from a to f there would be read as part of the escape.
    const Case cases[] = {
        {"krdbf;DLG=1", "krdbf"},       // case kept, ";" ends the name
        {"  KRDBF ", "KRDBF"},          // white space skipped
        {"_a#b$c9;x", "_a#b$c9"},       // name characters
        {"\xc4rger\xd7x", "\xc4rger"},  // 1252 letters, but not the multiplication sign
        {"\xf7x", "\xf7"},              // the division sign is an operator
        {"9abc", "9"},                  // a digit starts a number
        {"1.5.3", "1.5"},
        {"'it''s';", "'it's'"},  // quotes kept, doubled quote stored once
        {"{01/02/90}x", "{01/02/90}"},
        {"", ""},
        {";", ";"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ScanToken(c.text, 0), c.token);
    }
}

TEST(ConnectStringTest, SeventyNineCharactersFitTheEightiethRaises) {
    const std::string fits(79, 'n');
    // The ";" ends the name, so the scan passes with exactly 79 characters stored and more text
    // behind them.
    EXPECT_EQ(ScanToken(fits + ";", 0), fits);
    try {
        ScanToken(fits + "n;", 0);
        FAIL() << "no raise";
    } catch (const KrError& error) {
        EXPECT_EQ(error.code, kMsgTokenTooLong);
        EXPECT_EQ(error.text, fits);
    }
}

TEST(ConnectStringTest, UnclosedQuoteRaises2703WithThePartialToken) {
    struct Case {
        const char* text;
        const char* partial;
    };

    // The brace case goes through another branch of ScanToken than the two quotes but must raise
    // the same code. The partial token keeps its opening character.
    const Case cases[] = {{"'abc", "'abc"}, {"\"x", "\"x"}, {"{01/02", "{01/02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            ScanToken(c.text, 0);
            // Leaves the whole test at once, so the cases after a missing raise are not run; a
            // failed EXPECT goes on.
            FAIL() << "no raise";
        } catch (const KrError& error) {
            EXPECT_EQ(error.code, kMsgBadQuote);
            EXPECT_EQ(error.text, c.partial);
        }
    }
}

TEST(ConnectStringTest, ItemsAreCaseSensitive) {
    EXPECT_TRUE(FindItem("A=1;DRV=KRDBF", "DRV="));
    // Four characters of "A=1;" and four of the key: the offset points at the "K".
    EXPECT_EQ(*FindItem("A=1;DRV=KRDBF", "DRV="), 8u);
    EXPECT_FALSE(FindItem("drv=KRDBF", "DRV="));
}

TEST(ConnectStringTest, StripsTheClientItemsForAPromptingDriver) {
    struct Case {
        const char* text;
        const char* handedOver;
    };

    // The second case keeps the ";" that stood before the removed last items. The third loses its
    // first "DRV=" item and keeps the other.
    const Case cases[] = {
        {"DRV=krdbf;DLG=1;CHARSET=ANSI", "CHARSET=ANSI"},
        {"CHARSET=ANSI;DLG=1;DRV=krdbf", "CHARSET=ANSI;"},
        {"LOGN=Sales;DLG=1;X=1;DRV=A;DRV=B", "X=1;DRV=B"},
        {"DLG=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StripClientItems(c.text), c.handedOver);
    }
}

TEST(ConnectStringTest, TracedStringsHideTheirPasswords) {
    struct Case {
        const char* text;
        const char* traced;
    };

    // The mask ends at the first ";", so "b" in the second case counts as an item of its own. An
    // empty value is masked as well, and PWDX and XPWD show that the whole key is compared.
    const Case cases[] = {
        {"DRV=ORA;UID=scott;PWD=tiger", "DRV=ORA;UID=scott;PWD=***"},
        {"PASSWORD=a;b;DRV=X", "PASSWORD=***;b;DRV=X"},
        {"DRV=X; pwd =geheim;DLG=1", "DRV=X; pwd =***;DLG=1"},
        {"PWD=", "PWD=***"},
        {"DRV=X;PWDX=1;XPWD=2;CHARSET=ANSI", "DRV=X;PWDX=1;XPWD=2;CHARSET=ANSI"},
        {"DRV=X;;PWD", "DRV=X;;PWD"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MaskSecrets(c.text), c.traced);
    }
}

}  // namespace
}  // namespace krlib
