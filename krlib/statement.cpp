// krSetSQL, krAppendSQL, krExecSQL, krEndSQL, krNumModRecs, krFetchSetOptions,
// krFetchGetOptions and krBindCol.
#include "krlib/statement.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "krlib/application_table.h"
#include "krlib/column_table.h"
#include "krlib/fetch_log.h"
#include "krlib/guard.h"
#include "krlib/long_literals.h"
#include "krlib/messages.h"
#include "krlib/row_buffer.h"

namespace krlib {

namespace {

constexpr int16_t kWrongKind = -101;
constexpr int16_t kNullHandle = -6;
constexpr int16_t kEndOption = 4;
constexpr int16_t kSystemNameInfo = 1;
constexpr size_t kSystemNameSize = 32;
constexpr size_t kSqlCapacity = 512;
constexpr size_t kSqlGrowth = 512;

bool Succeeded(int16_t result) {
    return result == 0 || result == 1;
}

// The entry points a statement needs beyond the connection's: a driver that lacks one is
// refused before it is asked anything, as a driver without an optional entry point is.
// DBSETPARAM is checked only where it is needed (long literals, RunSql).
bool CanRunStatements(const DriverProcs& procs, bool prepares) {
    const bool runs = prepares ? procs.prepare != nullptr && procs.execute != nullptr
                               : procs.execImmediate != nullptr;
    return runs && procs.numCols != nullptr && procs.endStmt != nullptr &&
           procs.describeCol != nullptr && procs.bindCol != nullptr && procs.fetch != nullptr &&
           procs.getData != nullptr && procs.count != nullptr;
}

// The database system's name as DBGETINFO (1) gives it, without a terminator.
std::string SystemName(const DriverProcs& procs, DBHANDLE connection) {
    if (procs.getInfo == nullptr) {
        return {};
    }
    char name[kSystemNameSize] = {};
    int16_t length = static_cast<int16_t>(kSystemNameSize);
    if (procs.getInfo(connection, kSystemNameInfo, name, &length) != 0) {
        return {};
    }
    return std::string(name, static_cast<size_t>(std::clamp<int16_t>(
                                 length, 0, static_cast<int16_t>(kSystemNameSize))));
}

int16_t CollectSql(KRHANDLE connection, const char* text, bool append) {
    const TaskCall call = TaskCall::ForHandle(connection, kKindConnection);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    HandleRecord& record = Handle(connection);
    if (!record.textBuffer) {
        record.textBuffer = TextBuffer::Create(kSqlCapacity, kSqlGrowth);
    }
    const char* bytes = text != nullptr ? text : "";
    const size_t length = std::strlen(bytes);
    const bool stored = record.textBuffer && (append ? record.textBuffer->Append(bytes, length)
                                                     : record.textBuffer->Set(bytes, length));
    if (!stored) {
        RecordError(call.entry(), kOutOfMemory);
        return kOutOfMemory;
    }
    return 0;
}

// Prepares (or runs at once) sql on the connection and, for a prepared statement, passes
// the long literals and executes it. The driver's result; *slot is the statement's slot
// (0 when the driver gave no statement, or when no slot was free: *noSlot).
int16_t RunSql(const HandleRecord& connection, const RewrittenSql& sql, int* slot, bool* noSlot) {
    const int connectionSlot = connection.driverSlot;
    const DriverProcs& procs = SlotProcs(connectionSlot);
    const DBHANDLE driverConnection = Slot(connectionSlot).driverHandle;
    const bool prepares = (connection.kind & kKindPrepares) != 0;
    DBHANDLE statement = 0;
    int16_t result = prepares
                         ? procs.prepare(driverConnection, sql.text.c_str(), -1, &statement)
                         : procs.execImmediate(driverConnection, sql.text.c_str(), -1, &statement);
    if (Succeeded(result) && statement == 0) {
        result = kNullHandle;  // a statement without a handle cannot be used
    }
    if (statement != 0) {
        *slot = TakeStatementSlot(connectionSlot, statement);
        if (*slot == 0) {
            procs.endStmt(statement, kEndOption);
            *noSlot = true;
            return result;
        }
    }
    if (!Succeeded(result) || !prepares) {
        return result;
    }
    // DBSETPARAM is asked for only when there are long literals to pass: a driver without
    // parameters still runs every other statement.
    if (!sql.literals.empty() && procs.setParam == nullptr) {
        return kWrongKind;
    }
    for (size_t index = 0; index < sql.literals.size(); ++index) {
        const std::string& literal = sql.literals[index];
        const auto length = static_cast<uint16_t>(literal.size());
        result = procs.setParam(statement, 1, static_cast<int16_t>(index + 1), BCV_VARCHAR, 100,
                                length, length, literal.data(), length);
        if (!Succeeded(result)) {
            return result;
        }
    }
    return procs.execute(statement);
}

}  // namespace

StatementDriver DriverOf(const HandleRecord& statement) {
    const int connectionSlot = Handle(statement.connection).driverSlot;
    return StatementDriver{SlotProcs(statement.driverSlot), connectionSlot, statement.driverSlot,
                           Slot(connectionSlot).driverHandle,
                           Slot(statement.driverSlot).driverHandle};
}

void CollectStatementErrors(int entry, const HandleRecord& statement, int16_t code) {
    CollectDriverErrors(entry, code, Handle(statement.connection).driverSlot, statement.driverSlot);
}

void InstallStatementHooks() {
    // Lambdas, not the functions themselves: a function type's type information would be
    // exported beside the C interface.
    SetColumnTableBuilder(
        [](int entry, KRHANDLE statement) { return BuildColumnTable(entry, statement); });
    SetFetchLogCloser([](HandleRecord& statement) { fetch_log::Delete(statement); });
}

int16_t SetSql(KRHANDLE connection, const char* text) {
    return CollectSql(connection, text, false);
}

int16_t AppendSql(KRHANDLE connection, const char* text) {
    return CollectSql(connection, text, true);
}

KRHANDLE ExecSql(KRHANDLE connection, const char* text) {
    const TaskCall call = TaskCall::ForHandle(connection, kKindConnection);
    if (!call.ok()) {
        return 0;
    }
    // The hooks are set whenever a statement is made (a test of the handle table may have
    // taken them away).
    InstallStatementHooks();
    const int entry = call.entry();
    const HandleRecord& record = Handle(connection);
    std::string sql;
    if (text != nullptr && text[0] != '\0') {
        sql = text;
    } else if (record.textBuffer && record.textBuffer->length() > 0) {
        sql.assign(record.textBuffer->data(), record.textBuffer->length());
    } else {
        RecordError(entry, kMsgNoSqlText);
        return 0;
    }
    call.TraceCall("krExecSQL (%i, %s)", static_cast<int>(connection), sql.c_str());
    const int connectionSlot = record.driverSlot;
    const DriverProcs& procs = SlotProcs(connectionSlot);
    const DBHANDLE driverConnection = Slot(connectionSlot).driverHandle;
    KRHANDLE handle = 0;
    if (!CanRunStatements(procs, (record.kind & kKindPrepares) != 0)) {
        // A driver lacking a statement entry point is answered like one lacking an optional
        // entry point.
        CollectDriverErrors(entry, kWrongKind, connectionSlot, 0);
    } else {
        // Only a connection that takes parameters can receive the literals afterwards; any
        // other keeps them in its text rather than losing them to a "?".
        const bool prepares = (record.kind & kKindPrepares) != 0;
        const RewrittenSql rewritten = prepares && SystemName(procs, driverConnection) == "Oracle"
                                           ? RewriteLongLiterals(sql)
                                           : RewrittenSql{sql, {}};
        int slot = 0;
        bool noSlot = false;
        const int16_t result = RunSql(record, rewritten, &slot, &noSlot);
        if (noSlot) {
            RecordError(entry, kMsgTooManyHandles);
        } else if (!Succeeded(result)) {
            CollectDriverErrors(entry, result, connectionSlot, slot);
            if (slot != 0) {
                procs.endStmt(Slot(slot).driverHandle, kEndOption);
                ClearSlot(slot);
            }
        } else if ((handle = AllocHandle(entry, kKindStatement)) == 0) {
            RecordError(entry, kMsgTooManyHandles);
            procs.endStmt(Slot(slot).driverHandle, kEndOption);
            ClearSlot(slot);
        } else {
            HandleRecord& statement = Handle(handle);
            statement.driverSlot = static_cast<int16_t>(slot);
            statement.connection = connection;
            statement.columnCount =
                std::max<int16_t>(procs.numCols(Slot(slot).driverHandle), int16_t{0});
            statement.lastLength = -1;
            statement.kind |= kKindNoCurrentRow;
            statement.state = kStateExecuted;
            if ((procs.getCapability(driverConnection, kScrollCapability, 0) & kScrollAbsolute) !=
                0) {
                statement.state |= kStateAbsoluteFetch;
            }
        }
    }
    call.TraceReturn("krExecSQL returns (%d)", static_cast<int>(handle),
                     handle == 0 ? "krExecSQL" : nullptr);
    return handle;
}

int16_t EndSql(KRHANDLE statement) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    call.TraceCall("krEndSQL (%i)", static_cast<int>(statement));
    HandleRecord& record = Handle(statement);
    const StatementDriver driver = DriverOf(record);
    const int16_t result = driver.procs.endStmt(driver.statement, kEndOption);
    if (result == 0) {
        // The driver's statement is gone: the record goes too, even if a log file cannot be
        // deleted (a record left in use would name a statement that no longer exists).
        ClearSlot(record.driverSlot);
        FreeHandle(statement, true);
    } else {
        CollectStatementErrors(call.entry(), record, result);
    }
    call.TraceReturn("krEndSQL returns (%i)", static_cast<int>(result),
                     result != 0 ? "krEndSQL" : nullptr);
    return result;
}

int32_t NumModRecs(KRHANDLE statement) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return -1;
    }
    call.TraceCall("krNumModRecs (%i)", static_cast<int>(statement));
    const HandleRecord& record = Handle(statement);
    int32_t count = 0;
    if (record.columnCount == 0) {
        const StatementDriver driver = DriverOf(record);
        count = driver.procs.count(driver.statement);
    }
    call.TraceReturn("krNumModRecs returns (%li)", count);
    return count;
}

int16_t FetchSetOptions(KRHANDLE statement, int32_t options) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    const int entry = call.entry();
    call.TraceCall("krFetchSetOptions (%i, %li)", static_cast<int>(statement), options);
    HandleRecord& record = Handle(statement);
    int16_t result = 0;
    if ((record.state & kStateBound) != 0 || (record.state & kStateExecuted) == 0) {
        result = kMsgFetchOptionsTooLate;
        RecordError(entry, result);
    } else {
        const uint8_t previousState = record.state;
        const int32_t previousOptions = record.fetchOptions;
        record.fetchOptions = options;
        // The bits follow the options given last.
        record.state &= static_cast<uint8_t>(~(kStateRandomAccess | kStateFetchLog));
        if ((options & kOptionRandomAccess) != 0) {
            record.state |= kStateRandomAccess;
        }
        if ((options & kOptionKeepLog) != 0) {
            record.state |= kStateFetchLog;
        }
        if ((options & kOptionRandomAccess) != 0 && (options & kOptionKeepLog) == 0) {
            const StatementDriver driver = DriverOf(record);
            const uint32_t scroll =
                driver.procs.getCapability(driver.connection, kScrollCapability, 0);
            if ((scroll & kScrollBackward) == 0 || (scroll & kScrollAbsolute) == 0) {
                record.state |= kStateFetchLog;
            }
        }
        if ((record.state & kStateFetchLog) != 0) {
            if (record.columnTable.empty() && !BuildColumnTable(entry, statement)) {
                result = Application(entry).lastError;
            } else if (DeclaredRowSize(statement) > kMaxRowSize) {
                result = kMsgRowTooLarge;
                RecordError(entry, result);
            }
        }
        if (result != 0) {
            // Refused options are not taken: a log over rows that fit no buffer cannot work.
            record.state = previousState;
            record.fetchOptions = previousOptions;
        }
    }
    call.TraceReturn("krFetchSetOptions returns (%d)", static_cast<int>(result),
                     result != 0 ? "krFetchSetOptions" : nullptr);
    return result;
}

int32_t FetchGetOptions(KRHANDLE statement) {
    const TaskCall call = TaskCall::ForHandle(statement, kKindStatement);
    if (!call.ok()) {
        return -1;
    }
    call.TraceCall("krFetchGetOptions (%i)", static_cast<int>(statement));
    const int32_t options = Handle(statement).fetchOptions;
    call.TraceReturn("krFetchGetOptions returns (%ld)", options);
    return options;
}

int16_t BindCol(KRHANDLE statement, int16_t column, void* buffer, int32_t* length) {
    const int entry = CheckColumn(statement, true, column);
    if (entry == 0) {
        return TaskCall::Refused();
    }
    Trace(entry, "krBindCol (%i, %i, %lu, %li)", static_cast<int>(statement),
          static_cast<int>(column), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(buffer)),
          static_cast<int32_t>(reinterpret_cast<uintptr_t>(length)));
    HandleRecord& record = Handle(statement);
    int16_t result = 0;
    if ((record.state & kStateExecuted) == 0) {
        result = kMsgBindWithFetch;
        RecordError(entry, result);
    } else if (buffer == nullptr || length == nullptr) {
        result = kMsgNotAllBound;  // nothing to bind the column to
        RecordError(entry, result);
    } else if (column != record.columnCursor + 1) {
        // The cursor does not move, so that the right column can still be bound next.
        result = kMsgColumnOrder;
        RecordError(entry, result);
    } else if (record.columnTable.empty() && !BuildColumnTable(entry, statement)) {
        result = Application(entry).lastError;
    } else {
        ColumnEntry& described = record.columnTable[static_cast<size_t>(column - 1)];
        described.appBuffer = buffer;
        described.appLength = length;
        described.appSize = *length;
        if (*length <= described.storageSize) {
            described.storageSize = std::max(*length, int32_t{0});
        }
        if ((record.state & kStateFetchLog) == 0) {
            // The driver fills the application's buffer itself; text keeps a byte for the
            // terminator.
            if (IsTextLike(described.valueType)) {
                *length = std::max(*length - 1, int32_t{0});
            }
            const StatementDriver driver = DriverOf(record);
            result = driver.procs.bindCol(driver.statement, column, 0, buffer, length, 1);
            if (result != 0) {
                CollectStatementErrors(entry, record, result);
            }
        }
        if (result == 0) {
            record.columnCursor = column;
            record.state |= kStateBound;
        }
    }
    Trace(entry, "krBindCol returns (%i)", static_cast<int>(result));
    if (result != 0) {
        TraceDbError(entry, "krBindCol");
    }
    return result;
}

}  // namespace krlib
