// The driver's Statement: one per DBPREPARE, living in a pool of its own, listed on its
// connection until DBENDSTMT (or DBCLOSE) ends it. It owns the stage objects of its kind:
// for a SELECT the query description the parser made (its tables, items and code), the
// client's column bindings and the fetch state. Ending a statement releases its tables into
// the connection's cache of open files, unregisters its handle and terminates its pool.
//
//   DBPREPARE --> prepared (listed) --> DBEXECUTE --> [DBFETCH ...] --> DBENDSTMT / DBCLOSE
//   (text rewritten, parsed,            (a SELECT runs at its       (tables released,
//    tables opened)                      first fetch)                pool terminated)
//
// The entry points below are those of the exports (include/krdbf_driver.h); the exports add
// the call lock and the outer catch.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kr_types.h"
#include "krdbf/frame/error_queue.h"
#include "krdbf/query/grouped_rows.h"
#include "krdbf/query/row_scan.h"
#include "krdbf/query/sorted_rows.h"
#include "krdbf/query/subquery_run.h"
#include "krdbf/query/union_rows.h"
#include "krdbf/query/where_condition.h"
#include "krdbf/sql/eval_context.h"
#include "krdbf/sql/query.h"
#include "krdbf/storage/memo_file.h"

namespace krdbf {

struct Connection;

// Statement kinds; kinds below 50 produce rows.
constexpr uint16_t kKindSelect = 1;
constexpr uint16_t kKindColumnsCatalog = 2;
constexpr uint16_t kKindTypeInfoCatalog = 3;
constexpr uint16_t kKindCreateTable = 51;
constexpr uint16_t kKindCreateIndex = 52;
constexpr uint16_t kKindInsert = 53;
constexpr uint16_t kKindUpdate = 54;
constexpr uint16_t kKindDelete = 55;
constexpr uint16_t kKindDropTable = 56;
constexpr uint16_t kKindDropIndex = 57;
constexpr uint16_t kKindPack = 58;

// Results of the statement entry points besides the frame's (entry_guard.h).
constexpr int16_t kResultBadColumn = -100;
constexpr int16_t kResultNotSelect = -101;
constexpr int16_t kResultNoCurrentRow = -102;
constexpr int16_t kResultBadFetchType = -103;

// Where DBFETCH puts a column: the client's buffer, its size and the length variable.
struct ColumnBinding {
    void* buffer = nullptr;  // null: not bound
    int32_t* length = nullptr;
    int32_t size = 0;
};

// The statement object. Its ErrorCarrier base comes first: pool, then the error queue.
struct Statement : ErrorCarrier {
    Statement(KRPOOL ownPool, Connection& owner, uint16_t statementKind);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ProducesRows() const { return kind < 50; }

    // Result columns of a SELECT (0 for the other kinds).
    uint16_t ColumnCount() const;

    Connection* connection;
    DBHANDLE handle = 0;
    uint16_t kind;
    std::unique_ptr<sql::SelectStatement> select;  // kind 1
    std::vector<ColumnBinding> bindings;           // one per result column
    int32_t rowsAffected = 0;                      // kinds from 50 up: the last execution's
    // Fetch state of a SELECT.
    bool firstFetchPending = true;
    uint32_t currentRow = 0;  // 0: before the first row
    int32_t rowCount = -1;    // -1 while not known
    uint32_t rowsFound = 0;
    std::unique_ptr<query::RowScan> scan;  // made by the first fetch
    // What the evaluator reads for this statement: the scan's cursors, the parameters, the
    // settings; and the WHERE condition the scan tests.
    sql::EvalContext evalContext;
    sql::EvalSettings evalSettings;
    std::unique_ptr<query::WhereCondition> where;
    std::unique_ptr<query::SortedRows> sorted;    // ORDER BY, DISTINCT: the rows' order
    std::unique_ptr<query::GroupedRows> grouped;  // GROUP BY, aggregates: the groups
    std::unique_ptr<query::UnionRows> unionRows;  // a UNION chain: its rows
    query::SubqueryRun* currentMember = nullptr;  // the member the current row came from
    std::vector<std::unique_ptr<query::SubqueryRun>> subqueries;  // by the statement's index
    std::vector<sql::SubqueryRows*> subqueryPointers;
    // Bound parameter values (from 1 in the client's numbering, 0 here), each value's bytes.
    std::vector<sql::ParameterValue> parameters;
    std::vector<std::vector<uint8_t>> parameterBytes;
    // Piecewise delivery: the column last delivered (from 1, 0 none), where its next piece
    // starts, and for a memo column where its memo reading goes on.
    uint16_t pieceColumn = 0;
    uint32_t pieceOffset = 0;
    storage::MemoReadState memoState;
};

// The statement of handle, or nullptr for 0, stale and foreign handles.
Statement* FindStatement(DBHANDLE handle);

// Ends a statement: unlisted from its connection, its tables released, its handle forgotten,
// its pool terminated. Never throws.
void DestroyStatement(Statement* statement) noexcept;

int16_t DbPrepare(DBHANDLE connection, const char* text, DBHANDLE* statement);
int16_t DbExecute(DBHANDLE statement);
int16_t DbEndStatement(DBHANDLE statement);
int16_t DbNumCols(DBHANDLE statement);
int16_t DbDescribeCol(DBHANDLE statement,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable);
int16_t DbBindCol(DBHANDLE statement, int16_t column, void* buffer, int32_t* length);
int32_t DbCount(DBHANDLE statement);
int16_t DbSetParam(DBHANDLE statement,
                   int16_t parameter,
                   int16_t valueType,
                   uint32_t precision,
                   const void* value,
                   uint16_t valueLength);
int16_t DbFetch(DBHANDLE statement, int16_t fetchType, int32_t rowArgument, int32_t* found);
int16_t DbGetData(DBHANDLE statement, int16_t column, void* buffer, int32_t* length);
int16_t DbNativeSql(DBHANDLE statement, char* buffer, int16_t* length);

}  // namespace krdbf
