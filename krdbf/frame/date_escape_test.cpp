// Date escapes become date literals exactly where they have the escape's form.
#include "krdbf/frame/date_escape.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/guarded_bytes.h"

namespace krdbf {
namespace {

// Compares whole rewritten texts, so a case fails on a lost or added character as well as on a
// wrong date. The first test runs a table of accepted, quoted and damaged forms; the second feeds
// in each prefix of one valid text, to stop the scan at every possible place.
TEST(DateEscapeTest, RewritesOnlyTheExactForm) {
    struct Case {
        const char* text;
        const char* rewritten;
    };

    // The back-to-back pair sets the century rule at its edge: 1900 becomes 00, while 1899 keeps
    // four digits. In the single-quoted case each doubled quote closes and at once reopens the
    // quoted text, so the bracket stays text.
    const Case cases[] = {
        {"SELECT * FROM t WHERE d = [d'1993-05-17 00:00:00.000000']",
         "SELECT * FROM t WHERE d = {05/17/93}"},
        {"x = [d'2001-05-17 13:45:10.123456'] AND y", "x = {05/17/2001} AND y"},
        {"[ d '1900-01-02 00:00:00.000000'][  '1899-12-31 23:59:59.999999']",
         "{01/02/00}{12/31/1899}"},
        {"[D'1999-12-31 00:00:00.000000']", "{12/31/99}"},
        // Inside quoted text a bracket is text.
        {"WHERE n = '[d''1993-05-17 00:00:00.000000'']'",
         "WHERE n = '[d''1993-05-17 00:00:00.000000'']'"},
        {"WHERE n = \"[d'1993-05-17 00:00:00.000000']\" OR m = `[`",
         "WHERE n = \"[d'1993-05-17 00:00:00.000000']\" OR m = `[`"},
        // Short or damaged forms are left for the parser.
        {"x = [d'1993-05-17']", "x = [d'1993-05-17']"},
        {"x = [d'1993-05-17 00:00:00.000000'", "x = [d'1993-05-17 00:00:00.000000'"},
        {"x = [d'1993-05-17 00:00:00.000000' ]", "x = [d'1993-05-17 00:00:00.000000' ]"},
        {"x = [d'1993-O5-17 00:00:00.000000']", "x = [d'1993-O5-17 00:00:00.000000']"},
        {"x = [e'1993-05-17 00:00:00.000000']", "x = [e'1993-05-17 00:00:00.000000']"},
        {"[", "["},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RewriteDateEscapes(c.text), c.rewritten);
    }
}

TEST(DateEscapeTest, NeverReadsPastTheText) {
    const std::string full = "x = [d'1993-05-17 00:00:00.000000']";
    for (size_t length = 0; length <= full.size(); ++length) {
        const kr_test::GuardedText guarded(full.substr(0, length));
        const std::string rewritten = RewriteDateEscapes(std::string_view(guarded.c_str(), length));
        // The text is 35 characters long. At length 34 just the closing bracket is absent, and the
        // text must still come back as it was.
        EXPECT_EQ(rewritten, length == full.size() ? "x = {05/17/93}" : full.substr(0, length));
    }
}

}  // namespace
}  // namespace krdbf
