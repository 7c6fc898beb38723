// The expression compiler: an operator-precedence parser over the operator and function
// tables of a compile context that turns the text of one expression into the postfix program
// of code.h, with its result type and width. Column names are resolved against the tables
// of the statement and of the statements it is nested in (or, for index keys, against the one
// indexed table); aggregates and bind parameters are registered in the statement; subqueries
// are parsed by the SELECT parser and referred to by index.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "krdbf/sql/code.h"
#include "krdbf/sql/operators.h"
#include "krdbf/sql/query.h"

namespace krdbf::sql {

// Flags of CompileExpression.
constexpr uint16_t kListItem = 0x01;         // ORDER BY / GROUP BY item: may end at a word,
                                             // a bare number names a select item
constexpr uint16_t kIndexExpression = 0x02;  // dBASE key: NULL is a name, one table only
constexpr uint16_t kPushBack = 0x04;         // the ending token is given back (aggregate args)
constexpr uint16_t kStatementValue = 0x08;   // a parenthesized subquery may be the whole value
constexpr uint16_t kCondition = 0x10;        // parameters allowed, aggregates refused
constexpr uint16_t kGroupItem = 0x20;        // aggregates, positions and constants refused

// Nesting limits. An expression has at most 25 levels (the whole expression is level 1;
// each parenthesis, function argument and IN value one more). Subqueries nest at most 25
// deep. Over all nested compiles and statements of one parse, at most kMaxNestingFrames
// levels are open at once, so that the machine stack bounds nothing. Past any limit: 3935.
constexpr int kMaxExpressionLevels = 25;
constexpr int kMaxStatementNesting = 25;
constexpr int kMaxNestingFrames = 200;

// The state of one parse (one statement text with all its subqueries and members): the
// connection and the nesting counts. One per prepared statement; never shared between parses.
struct ParseSession {
    explicit ParseSession(Connection& owner) : connection(owner) {}

    Connection& connection;
    int frames = 0;          // open expression levels and statements
    int statementDepth = 0;  // open statements (subqueries nested in each other)
    int aggregateDepth = 0;  // open aggregate arguments

    // Enters one frame; raises 3935 past kMaxNestingFrames.
    void Enter();

    void Leave() { --frames; }
};

struct CompiledExpression {
    Code code;  // finished (ends with kOpEnd)
    char type = 0;
    uint16_t width = 0;
};

// CompileExpression: compiles the expression at cursor (SQL context, or dBASE context for
// statement expressions of the dBASE dialect) for statement, with flags. The cursor is left
// after the expression (before its ending token under kListItem and kPushBack). The text
// must be writable: the end of a subquery is overwritten with a zero while it is parsed.
// Raises the messages 3902, 3920-3937, 3940-3942, 3945, 3973, 3995, 3997, 4001, 2700-2703,
// 1503 and those of the SELECT parser for subqueries; after a failure the subqueries added
// by this call are released again.
CompiledExpression CompileExpression(ParseSession& session,
                                     SelectStatement& statement,
                                     const char*& cursor,
                                     const CompileContext& context,
                                     uint16_t flags);

// CompileIndexExpression: a dBASE index key expression over the fields of table (dBASE
// context, kIndexExpression): columns are kOpColumn nodes with table index 0. Raises as
// CompileExpression (3923 for a name that is not a field of the table).
CompiledExpression CompileIndexExpression(const TableDescriptor& table, std::string_view text);

// CompileSortList: the items of an ORDER BY (flags kListItem) or GROUP BY (kListItem |
// kGroupItem) list, each optionally followed by ASC or DESC, separated by ",". Raises the
// compiler's messages and 3906 "Syntaxfehler in ORDER BY-Klausel: " for anything else after
// an item.
std::vector<SortKey> CompileSortList(ParseSession& session,
                                     SelectStatement& statement,
                                     std::string_view text,
                                     uint16_t flags);

// The compile type and width of a field letter (C keeps the length; N, F, D: 8; L: 1;
// M: C 512).
void FieldOperandType(char fieldType, uint16_t length, char* type, uint16_t* width);

}  // namespace krdbf::sql
