// DBFETCH and DBGETDATA: moving a SELECT to a row of its result and delivering its columns
// (bound columns by the fetch itself, others on request, long values in pieces).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/field_delivery.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krdbf/sql/dates.h"
#include "krdbf/sql/evaluator.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_file.h"

namespace krdbf {

namespace {

constexpr int16_t kFetchNext = 1;
constexpr int16_t kFetchFirst = 2;
constexpr int16_t kFetchLast = 3;
constexpr int16_t kFetchPrior = 4;
constexpr int16_t kFetchAbsolute = 5;
constexpr int16_t kFetchRelative = 6;

constexpr int32_t kLengthMore = -1;
constexpr int32_t kLengthNull = -2;
constexpr int32_t kLargestPiece = 65535;

// What the first fetch of a SELECT cannot do yet in this build: raised with the clause,
// never answered with rows that ignore it.
void RefuseWhatIsNotBuilt(const sql::SelectStatement& select) {
    const char* missing = nullptr;
    if (select.whereCurrentOf) {
        missing = "WHERE CURRENT OF";
    } else if (select.forUpdateOf) {
        missing = "FOR UPDATE";
    }
    if (missing != nullptr) {
        RaiseError(kMsgNotYetSupported, missing);
    }
}

// Memo text for memo columns inside expressions: at most 512 characters of the memo, from
// OEM for an OEM table.
class TableMemoReader : public sql::MemoReader {
public:
    size_t ReadMemo(const TableDescriptor& table,
                    const FieldEntry& field,
                    const char* reference,
                    char* out) override {
        char ten[storage::memo_format::kReferenceWidth];
        storage::FormatMemoReference(storage::ParseMemoReference(reference, field.length), ten);
        storage::MemoReadState state;
        const int32_t read =
            storage::TableMemo(const_cast<TableDescriptor&>(table))
                .Read(state, ten, out, sql::kMaxStringLength, false, table.oemTable);
        const size_t length = read == storage::kMemoMore   ? sql::kMaxStringLength
                              : read == storage::kMemoNull ? 0
                                                           : static_cast<size_t>(read);
        out[length] = '\0';
        return length;
    }
};

// The one-time work of a SELECT's first fetch: the evaluation context, the WHERE condition
// and the scan over the FROM list.
void StartRows(Statement& statement) {
    const sql::SelectStatement& select = *statement.select;
    RefuseWhatIsNotBuilt(select);
    std::vector<sql::TableRef*> tables;
    tables.reserve(select.tables.size());
    for (const auto& ref : select.tables) {
        tables.push_back(ref.get());
    }
    const DriverSettings& settings = Settings();
    statement.evalSettings = sql::EvalSettings{};
    statement.evalSettings.nationalCollation = settings.nationalCollation;
    std::memcpy(statement.evalSettings.logicalLetters, settings.logicalLetters, 4);
    static TableMemoReader memos;
    statement.evalSettings.memo = &memos;

    // The evaluation context, then the WHERE that reads in it, then the scan that tests the
    // WHERE and whose cursors the context reads.
    sql::EvalContext& context = statement.evalContext;
    context = sql::EvalContext{};
    context.statement = &select;
    context.ansiMode = select.ansiMode;
    context.tableCount = select.tables.size();
    context.parameters = statement.parameters.data();
    context.parameterCount = statement.parameters.size();
    context.settings = &statement.evalSettings;
    statement.where.reset();
    if (!select.whereCode.empty()) {
        for (const sql::ParameterValue& parameter : statement.parameters) {
            if (parameter.data == nullptr) {
                RaiseErrorId(kMsgParameterMissing);  // a "?" without a value
            }
        }
        statement.where = std::make_unique<query::WhereCondition>(select.whereCode, context);
    }
    statement.scan = std::make_unique<query::RowScan>(tables, statement.where.get(),
                                                      statement.connection->workFile);
    context.tables = statement.scan->Cursors();
    // The statement's subqueries, each with its own scan, read in this statement's context
    // (a UNION chain runs its members, the first one included, with their own).
    statement.subqueries.clear();
    statement.subqueryPointers.clear();
    if (select.nextUnion == nullptr) {
        query::SubqueryRun::MakeRuns(select, context, statement.connection->workFile,
                                     settings.nationalCollation, statement.subqueries,
                                     statement.subqueryPointers);
    }
    context.subqueries = statement.subqueryPointers.data();
    context.subqueryCount = statement.subqueryPointers.size();
    statement.sorted.reset();
    statement.grouped.reset();
    statement.unionRows.reset();
    statement.currentMember = nullptr;
    if (select.nextUnion != nullptr) {
        // A UNION chain: every member runs now, once, and their rows are merged.
        statement.unionRows = std::make_unique<query::UnionRows>(
            select, context, settings.nationalCollation, statement.connection->workFile);
        statement.unionRows->Build();
    } else if (query::GroupedRows::Needed(select)) {
        // The rows are groups: the whole scan runs now, once.
        statement.grouped =
            std::make_unique<query::GroupedRows>(select, context, settings.nationalCollation);
        statement.grouped->Build(*statement.scan);
        if (query::SortedRows::Needed(select)) {
            // ORDER BY or DISTINCT over the groups.
            statement.sorted = std::make_unique<query::SortedRows>(
                select, context, settings.nationalCollation, statement.connection->workFile);
            statement.sorted->BuildOverGroups(*statement.grouped, *statement.scan);
        }
    } else if (query::SortedRows::Needed(select)) {
        // The rows are read in the order of their keys: the whole scan runs now, once.
        statement.sorted = std::make_unique<query::SortedRows>(
            select, context, settings.nationalCollation, statement.connection->workFile);
        statement.sorted->Build(*statement.scan);
    }
    statement.firstFetchPending = false;
}

// The value of an expression column of the current row in its delivered form.
void DeliverExpression(const sql::EvalContext& context,
                       const sql::SelectItem& item,
                       DeliveredValue& value) {
    value.length = kDeliveredNull;
    uint8_t out[sql::kEvalOutputSize];
    const sql::TypedResult result = sql::EvaluateTyped(context, item.code.data(), out, 0);
    if (result.result <= 0 && result.type != sql::kValueString) {
        return;  // NULL, unknown, the null row
    }
    switch (result.type) {
        case sql::kValueString: {
            const auto length = static_cast<size_t>(std::max<int16_t>(result.result, 0));
            bool blank = true;
            for (size_t index = 0; index < length && blank; ++index) {
                blank = out[index] == ' ';
            }
            if (!blank) {
                std::memcpy(value.bytes.data(), out, length);
                value.length = static_cast<int32_t>(length);
            }
            return;
        }
        case sql::kValueDate: {
            double day = 0;
            std::memcpy(&day, out, sizeof day);
            sql::DateParts parts;
            if (day == sql::kBlankDate || !sql::TryDateToParts(day, parts)) {
                return;
            }
            char text[40];
            std::snprintf(text, sizeof text, "%04u-%02u-%02u 00:00:00.000000", parts.year,
                          parts.month, parts.day);
            std::memcpy(value.bytes.data(), text, kDeliveredDateLength);
            value.length = kDeliveredDateLength;
            return;
        }
        case sql::kValueLogical: {
            const int16_t truth = out[0] != 0 ? 1 : 0;
            std::memcpy(value.bytes.data(), &truth, sizeof truth);
            value.length = 2;
            return;
        }
        case sql::kValueNumber: {
            double number = 0;
            std::memcpy(&number, out, sizeof number);
            if (item.type == 'L') {
                // A logical column whose code is a number: its integer part's low 16 bits.
                const double whole = std::trunc(number);
                const bool truth = std::isfinite(whole) && std::fmod(whole, 65536.0) != 0.0;
                const int16_t flag = truth ? 1 : 0;
                std::memcpy(value.bytes.data(), &flag, sizeof flag);
                value.length = 2;
                return;
            }
            std::memcpy(value.bytes.data(), &number, sizeof number);
            value.length = 8;
            return;
        }
        default:
            return;
    }
}

// Delivers column (from 1) of the current row into buffer (size bytes) from offset; the
// length variable gets the bytes delivered, -1 while more remains, -2 for null.
void DeliverColumn(Statement& statement,
                   uint16_t column,
                   char* buffer,
                   int32_t size,
                   uint32_t offset,
                   int32_t* length) {
    // The row stands on the statement itself, or on the UNION member the row came from.
    const bool member = statement.unionRows != nullptr && statement.currentMember != nullptr;
    const sql::SelectStatement& select =
        member ? statement.currentMember->Statement() : *statement.select;
    const query::RowScan& scan = member ? statement.currentMember->Scan() : *statement.scan;
    const sql::EvalContext& context =
        member ? statement.currentMember->RowContext() : statement.evalContext;
    const sql::SelectItem& item = select.items[column - 1u];
    statement.pieceColumn = column;
    statement.pieceOffset = offset + static_cast<uint32_t>(size);
    *length = kLengthNull;
    DeliveredValue value;
    if (item.IsExpression() || item.table < 0) {
        DeliverExpression(context, item, value);
    } else {
        const auto tableIndex = static_cast<size_t>(item.table);
        if (scan.OnNullRow(tableIndex)) {
            return;  // the null row of an outer join
        }
        const sql::TableRef& ref = *select.tables[tableIndex];
        const FieldEntry& field = ref.table->fields[item.field];
        const char* stored = scan.Record(tableIndex) + field.offset;
        if (field.type == 'M') {
            char reference[storage::memo_format::kReferenceWidth];
            storage::FormatMemoReference(storage::ParseMemoReference(stored, field.length),
                                         reference);
            if (offset == 0) {
                statement.memoState = storage::MemoReadState{};
            }
            const int32_t read = storage::TableMemo(*ref.table)
                                     .Read(statement.memoState, offset == 0 ? reference : nullptr,
                                           buffer, static_cast<uint32_t>(size), true, ref.oemTable);
            *length = read == storage::kMemoMore   ? kLengthMore
                      : read == storage::kMemoNull ? kLengthNull
                                                   : read;
            return;
        }
        if (offset == 0 && size > 0 && static_cast<size_t>(size) >= DeliveredRoom(field)) {
            // The whole value fits the caller's buffer: written there directly.
            const int32_t delivered =
                DeliverField(field, stored, statement.evalSettings.logicalLetters,
                             reinterpret_cast<uint8_t*>(buffer));
            *length = delivered == kDeliveredNull ? kLengthNull : delivered;
            return;
        }
        DeliverField(field, stored, statement.evalSettings.logicalLetters, value);
    }
    if (value.length == kDeliveredNull) {
        return;
    }
    if (size == 0) {
        *length = value.length;
        return;
    }
    const uint32_t total = static_cast<uint32_t>(value.length);
    const uint32_t start = std::min(offset, total);
    const uint32_t remaining = total - start;
    const uint32_t count = std::min(remaining, static_cast<uint32_t>(size));
    std::memcpy(buffer, value.bytes.data() + start, count);
    *length = count < remaining ? kLengthMore : static_cast<int32_t>(count);
}

// The row a fetch type (checked by the caller) asks for; before the first row it is 0 or less.
int64_t TargetRow(Statement& statement, int16_t fetchType, int32_t rowArgument) {
    const int64_t current = statement.currentRow;
    switch (fetchType) {
        case kFetchNext:
            return current + 1;
        case kFetchFirst:
            return 1;
        case kFetchLast:
            return statement.unionRows != nullptr ? statement.unionRows->Count()
                   : statement.sorted != nullptr  ? statement.sorted->Count()
                   : statement.grouped != nullptr ? statement.grouped->Count()
                                                  : statement.scan->RowCount();
        case kFetchPrior:
            return current - 1;
        case kFetchAbsolute:
            return rowArgument;
        case kFetchRelative:
            return current + rowArgument;
        default:
            return 0;
    }
}

}  // namespace

int16_t DbFetch(DBHANDLE handle, int16_t fetchType, int32_t rowArgument, int32_t* found) {
    if (found != nullptr) {
        *found = 0;
    }
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    if (!statement->ProducesRows() || statement->select == nullptr) {
        return kResultNotSelect;
    }
    if (fetchType < kFetchNext || fetchType > kFetchRelative) {
        return kResultBadFetchType;
    }
    return EntryGuard(*statement, [&]() -> int16_t {
        try {
            if (statement->firstFetchPending) {
                StartRows(*statement);
            }
            query::RowScan& scan = *statement->scan;
            const int64_t target = TargetRow(*statement, fetchType, rowArgument);
            statement->pieceColumn = 0;
            statement->pieceOffset = 0;
            if (target <= 0 || target > int64_t{0xFFFFFFFE}) {
                // Before the first row (PRIOR on the first, RELATIVE back past it,
                // ABSOLUTE 0) or beyond any row: no row, and the statement stands before
                // the first row or after the last.
                statement->currentRow = 0;
                return kResultNoData;
            }
            bool positioned = false;
            if (query::UnionRows* unionRows = statement->unionRows.get()) {
                // Row n of a UNION: the member it came from, on its row there.
                positioned = target <= unionRows->Count();
                if (positioned) {
                    statement->currentMember = &unionRows->Seek(static_cast<uint32_t>(target));
                }
                statement->rowsFound = unionRows->Count();
                statement->rowCount = static_cast<int32_t>(unionRows->Count());
            } else if (query::GroupedRows* grouped = statement->grouped.get()) {
                // Group n (through the sorted order, when there is one): its aggregate values,
                // and its last row for the other columns.
                query::SortedRows* sorted = statement->sorted.get();
                const uint32_t count = sorted != nullptr ? sorted->Count() : grouped->Count();
                positioned = target <= count;
                if (positioned) {
                    const auto row = static_cast<uint32_t>(target);
                    grouped->Seek(scan, sorted != nullptr ? sorted->GroupOf(row) : row);
                }
                statement->rowsFound = count;
                statement->rowCount = static_cast<int32_t>(count);
            } else if (query::SortedRows* sorted = statement->sorted.get()) {
                // Sorted row n stands on the scan row the sort put there.
                positioned = target <= sorted->Count();
                if (positioned) {
                    sorted->PositionOn(scan, static_cast<uint32_t>(target));
                }
                statement->rowsFound = sorted->Count();
                statement->rowCount = static_cast<int32_t>(sorted->Count());
            } else {
                positioned = scan.SeekRow(static_cast<uint32_t>(target));
                statement->rowsFound = scan.RowsFound();
                if (scan.Complete()) {
                    statement->rowCount = static_cast<int32_t>(scan.RowsFound());
                }
            }
            if (!positioned) {
                return kResultNoData;
            }
            statement->currentRow = static_cast<uint32_t>(target);
            if (found != nullptr) {
                *found = 1;
            }
            for (size_t index = 0; index < statement->bindings.size(); ++index) {
                const ColumnBinding& binding = statement->bindings[index];
                if (binding.buffer != nullptr) {
                    DeliverColumn(*statement, static_cast<uint16_t>(index + 1),
                                  static_cast<char*>(binding.buffer), binding.size, 0,
                                  binding.length);
                }
            }
            statement->pieceColumn = 0;
            statement->pieceOffset = 0;
            return kResultOk;
        } catch (const DriverError& error) {
            if (error.messageId == kMsgCancelled) {
                // The user pressed Escape: nothing is queued, the rows found so far stay.
                statement->rowsFound =
                    statement->scan != nullptr ? statement->scan->RowsFound() : 0;
                return kResultCancelled;
            }
            throw;
        }
    });
}

int16_t DbGetData(DBHANDLE handle, int16_t column, void* buffer, int32_t* length) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    if (!statement->ProducesRows() || statement->select == nullptr) {
        return kResultNotSelect;
    }
    if (column < 1 || column > statement->ColumnCount()) {
        return kResultBadColumn;
    }
    if (statement->currentRow == 0 || statement->scan == nullptr || length == nullptr) {
        return kResultNoCurrentRow;
    }
    const int32_t size = std::clamp<int32_t>(*length, 0, kLargestPiece);
    const uint16_t wanted = static_cast<uint16_t>(column);
    const uint32_t offset = statement->pieceColumn == wanted ? statement->pieceOffset : 0;
    return EntryGuard(*statement, [&]() -> int16_t {
        DeliverColumn(*statement, wanted, static_cast<char*>(buffer), size, offset, length);
        return kResultOk;
    });
}

}  // namespace krdbf
