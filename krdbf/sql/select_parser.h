// The SELECT parser: turns the text of a SELECT statement into its query description
// (query.h) in several passes over the text: skip the select list to find FROM, open the
// tables of the FROM list with their options and record their indexes, go back and build the
// select items, cut the remaining text into clause texts, parse the UNION members, and
// compile WHERE and HAVING once all of that is known.
#pragma once

#include <memory>
#include <string_view>

#include "krdbf/sql/compiler.h"
#include "krdbf/sql/query.h"

namespace krdbf::sql {

// ParseSelect: the statement whose text starts at cursor (at the word SELECT) and runs to
// the end of the text (a zero). mode: kAsUnion / kAsUnionAll for a UNION member (it then
// ends before a UNION or ORDER keyword of its own level and cursor is left there),
// kParenthesized, kForPack, kForUpdateStatement, kForInsertStatement. outer: the enclosing
// statement of a subquery, or the member before a UNION member. The text must be writable
// and stay alive while the parse runs (subquery ends and UNION parentheses are overwritten).
// On a failure everything built is released (tables included) and the error passes on.
std::unique_ptr<SelectStatement> ParseSelect(ParseSession& session,
                                             const char*& cursor,
                                             uint16_t mode,
                                             SelectStatement* outer);

// ExpectKeyword: reads one token (SqlMode); raises 3900 "Fehlende SQL-Klausel: " with
// keyword when it differs.
void ExpectKeyword(std::string_view keyword, const char*& cursor);

// True for ALL, DISTINCT, FROM, WHERE, ORDER, GROUP, HAVING, FOR, UNION.
bool IsClauseKeyword(std::string_view token);

// UnifyUnionColumns: makes the items of statement and of every member after it deliver the
// same types and widths (numbers widened, strings padded with blanks); 3980 for differing
// type letters. The members after statement must have been unified among themselves.
void UnifyUnionColumns(SelectStatement& statement);

// RefersToTable: true when an outer-join marker of condition has an optional-side operand
// that refers to table tableIndex of the statement.
bool RefersToTable(const Code& condition, int tableIndex);

}  // namespace krdbf::sql
