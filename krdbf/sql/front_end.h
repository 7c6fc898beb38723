// The SQL front end's entry for a SELECT text: what the statement layer (DBPREPARE) and the
// robustness harnesses call to turn a statement text into its query description. It owns
// the preparation of the text (one trailing ";" dropped, the text copied into a writable
// buffer that lives as long as the parse) and checks the statement kind.
#pragma once

#include <memory>
#include <string_view>

#include "krdbf/sql/query.h"

namespace krdbf {
struct TableOwner;
}

namespace krdbf::sql {

// PrepareSelect: the query description of the SELECT statement text on connection: tables
// opened (released again when the description is destroyed), items, WHERE and HAVING
// compiled, ORDER BY and GROUP BY checked. One trailing ";" (after blanks) is dropped first.
// Raises DriverError (RaiseError) for every refusal: 3800 when the first word is not SELECT,
// and the messages of the tokenizer, the SELECT parser, the compiler and the table layer.
// Nothing is left behind after a raise.
std::unique_ptr<SelectStatement> PrepareSelect(TableOwner& connection, std::string_view text);

// CheckSqlText: parses and compiles text as PrepareSelect does and releases the result at
// once. Returns normally when the text is a valid SELECT; otherwise raises DriverError.
// Stable entry of the fuzz harnesses: any byte string is a valid argument; no other
// exception than DriverError leaves it.
void CheckSqlText(TableOwner& connection, std::string_view text);

// The text with one trailing ";" (and the blanks around it) removed.
std::string_view WithoutTrailingSemicolon(std::string_view text);

}  // namespace krdbf::sql
