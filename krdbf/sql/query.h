// The query description: what the SELECT parser makes of a SELECT statement and what the
// query processor executes. A SelectStatement names the tables of its FROM list (open, one
// TableRef each), its select items (resolved columns or compiled expressions), its compiled
// WHERE and HAVING, the ORDER BY and GROUP BY texts with their checked keys, its aggregates,
// the bind parameters shared by the whole statement tree, its subqueries and the next member
// of its UNION chain. The statement owns all of it: destroying it releases its tables (their
// reference bits), its subqueries and its UNION members.
//
// Only the parser writes these records; the execution layer (scans, sorters, row sets) keeps
// its own state in its own objects beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "krdbf/sql/code.h"

namespace krdbf {
struct Connection;
struct TableDescriptor;
}  // namespace krdbf

namespace krdbf::sql {

// Compile-time type letters (besides the field letters C N D L).
constexpr char kTypeAny = 'A';        // NULL, IIF of NULLs, ANY and ALL results
constexpr char kTypeParameter = '6';  // a bind parameter not typed yet
constexpr char kTypeEmpty = ' ';      // an omitted function argument
constexpr uint16_t kWidthEmpty = 0x8000;
// Longest character result; a character width that cannot be known at compile time is this.
constexpr uint16_t kMaxStringWidth = 512;
// Width of a memo column as an expression operand.
constexpr uint16_t kMemoWidth = 512;

// An index file a FROM entry names (or the production index); the index layer opens them.
struct IndexRequest {
    std::string fileName;  // completed name (directory of the table, default extension NDX)
    std::string tag;       // tag of an MDX file, or of the production index when fileName is empty
    bool use = false;      // "file/USE": the NDX/NTX file is the controlling index
};

// One entry of a FROM list.
struct TableRef {
    TableRef() = default;
    TableRef(const TableRef&) = delete;
    TableRef& operator=(const TableRef&) = delete;
    ~TableRef();

    Connection* connection = nullptr;
    TableDescriptor* table = nullptr;  // open, with instanceBit set in its referenceMask
    uint16_t instanceBit = 0;
    std::string name;                // the name as written in the FROM list
    std::string alias;               // correlation name, empty when none
    std::vector<char> recordBuffer;  // recordLength bytes, then 0x1A and 0
    // Visibility.
    bool oemTable = false;       // text in the OEM character set
    bool outerOptional = false;  // the optional side of an outer join
    bool showDeleted = false;    // records marked deleted take part
    bool showLive = true;        // records not marked deleted take part
    // Locking.
    bool lockRecords = false;
    bool lockFile = false;
    // Indexes: the production index (TABLE.MDX, recorded when the header marks it or the file
    // exists; not opened by the parser) and the FROM entry's index list.
    std::string productionIndex;
    std::vector<IndexRequest> indexes;

    // The base name of the table file (no directory, no extension), upper case.
    std::string BaseName() const;
};

// Item flags.
constexpr uint16_t kItemExpression = 0x01;
constexpr uint16_t kItemQualified = 0x02;
constexpr uint16_t kItemStar = 0x04;

struct SelectItem {
    Code code;           // expression items; empty for column items
    int table = -1;      // column items: index into tables
    uint16_t field = 0;  // column items: index into the table's fields
    uint16_t flags = 0;
    uint16_t width = 0;  // field length, or the compiler's result width
    char type = 0;       // field letter (C N F D L M), or the compiler's type (C N D L A)
    uint8_t decimals = 0;
    std::string text;  // the item as written

    bool IsExpression() const { return (flags & kItemExpression) != 0; }
};

// Aggregate kinds.
constexpr uint16_t kAggregateDistinct = 0x01;
constexpr uint16_t kAggregateCount = 0x10;
constexpr uint16_t kAggregateSum = 0x20;
constexpr uint16_t kAggregateAvg = 0x40;
constexpr uint16_t kAggregateMin = 0x80;
constexpr uint16_t kAggregateMax = 0x100;

struct AggregateEntry {
    Code argument;  // COUNT(*): the string constant "A"
    uint16_t kind = 0;
    uint32_t areaOffset = 0;  // the statement's aggregateAreaSize before this entry
    uint16_t width = 0;       // of the argument
    char type = 0;            // of the argument
};

struct ParameterEntry {
    char type = kTypeParameter;  // letter of the operand it was compared with, 6 when never
    uint16_t length = 0;         // width of that operand
};

// A checked key of an ORDER BY or GROUP BY list.
struct SortKey {
    Code code;
    char type = 0;
    uint16_t width = 0;
    bool descending = false;
};

// Mode flags of ParseSelect.
constexpr uint16_t kAsUnion = 0x01;
constexpr uint16_t kAsUnionAll = 0x02;
constexpr uint16_t kForPack = 0x04;
constexpr uint16_t kParenthesized = 0x10;
constexpr uint16_t kForUpdateStatement = 0x20;
constexpr uint16_t kForInsertStatement = 0x40;

struct SelectStatement {
    SelectStatement() = default;
    SelectStatement(const SelectStatement&) = delete;
    SelectStatement& operator=(const SelectStatement&) = delete;
    ~SelectStatement();

    Connection* connection = nullptr;
    uint16_t mode = 0;  // the mode flags it was parsed with
    // Flags.
    bool ansiMode = false;
    bool forUpdateOf = false;
    bool distinct = false;
    bool grouping = false;  // only while GROUP BY items are compiled
    bool distinctAggregate = false;
    bool unionDistinct = false;
    bool unionAll = false;
    bool hasSubquery = false;
    bool correlated = false;
    bool hasWhere = false;
    bool whereCurrentOf = false;
    bool hasHaving = false;

    SelectStatement* outer = nullptr;  // enclosing statement, or the UNION member before
    std::unique_ptr<SelectStatement> nextUnion;
    std::vector<std::unique_ptr<TableRef>> tables;  // FROM order
    std::vector<SelectItem> items;
    Code whereCode;                  // empty when none
    Code havingCode;                 // empty when none
    std::string orderText;           // without ORDER BY, empty when none
    std::string groupText;           // without GROUP BY, empty when none
    std::vector<SortKey> orderKeys;  // the checked ORDER BY list
    std::vector<SortKey> groupKeys;  // the checked GROUP BY list
    std::vector<std::string> forUpdateColumns;
    std::string cursorName;  // WHERE CURRENT OF
    std::vector<AggregateEntry> aggregates;
    uint32_t aggregateAreaSize = 0;
    // Shared by the statement, its subqueries and its UNION members, in one numbering.
    std::shared_ptr<std::vector<ParameterEntry>> parameters;
    // Statements the code refers to by index (kOpExists, kOpSubquery).
    std::vector<std::unique_ptr<SelectStatement>> subqueries;

    size_t TableCount() const { return tables.size(); }

    size_t ParameterCount() const { return parameters ? parameters->size() : 0; }
};

}  // namespace krdbf::sql
