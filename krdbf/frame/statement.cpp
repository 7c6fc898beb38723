// Statements: making them from SQL text, describing and binding their columns, counting and
// ending them.
#include "krdbf/frame/statement.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/date_escape.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/field_delivery.h"
#include "krdbf/frame/handle_registry.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/storage/table_file.h"
#include "krutil.h"
#include "platform/codepage.h"

namespace krdbf {

namespace {

// Owns a statement until it is listed on its connection.
struct StatementDeleter {
    // The object sits inside its own pool through placement new, so a plain delete would be wrong
    // here. DestroyStatement runs the destructor and then terminates the pool that holds the
    // memory.
    void operator()(Statement* statement) const noexcept { DestroyStatement(statement); }
};

using OwnedStatement = std::unique_ptr<Statement, StatementDeleter>;

// A new statement of kind in a pool of its own, registered. Raises 1503 when memory lacks.
OwnedStatement NewStatement(Connection& connection, uint16_t kind) {
    KRPOOL pool = MEMINIT(0);
    if (pool == nullptr) {
        throw std::bad_alloc();
    }
    void* block = MEMALLOCZ(pool, sizeof(Statement));
    if (block == nullptr) {
        // No owner exists yet at this point, so the pool has to be terminated by hand. Once the
        // statement is built, its deleter takes over that duty.
        MEMTERM(pool);
        throw std::bad_alloc();
    }
    OwnedStatement statement(new (block) Statement(pool, connection, kind));
    // The statement is already owned when it is registered. If registration throws, the deleter
    // runs on a statement whose handle is still 0 and which is on no connection's list, and its
    // pool goes with it.
    statement->handle = RegisterHandle(HandleKind::Statement, statement.get());
    return statement;
}

// Value types of the delivered forms.
constexpr int16_t kValueText = 1;
constexpr int16_t kValueLongText = 2;
constexpr int16_t kValueDecimal = 3;
constexpr int16_t kValueInt16 = 5;
constexpr int16_t kValueFloat64 = 7;
constexpr int16_t kValueDate = 8;

// The database type and the delivered value type are separate because they often differ: a logical
// is 110 in the database and arrives as 5, a 16-bit integer. The width serves both.
struct ColumnDescription {
    int16_t dbType;
    int16_t valueType;
    uint32_t width;  // dbWidth and valueWidth alike
};

// What DBDESCRIBECOL reports for an item; false for a type letter it does not know (the
// outputs are then left as they are).
bool Describe(const sql::SelectItem& item, const FieldEntry* field, ColumnDescription* out) {
    const bool expression = item.IsExpression();
    switch (item.type) {
        case 'C':
        case 'A':
            *out = {static_cast<int16_t>(expression ? kValueLongText : kValueText),
                    static_cast<int16_t>(expression ? kValueLongText : kValueText), item.width};
            return true;
        case 'D':
            *out = {111, kValueDate, 9};
            return true;
        case 'N':
        case 'F':
            // A calculated number has no field to take digits and decimals from, so it is
            // delivered as an 8-byte float. A plain column keeps its declared precision: BALANCE
            // is packed decimal (3), while BALANCE * 2 is a float (7).
            if (expression || field == nullptr) {
                *out = {kValueFloat64, kValueFloat64, 8};
            } else {
                *out = {static_cast<int16_t>(item.type == 'N' ? 3 : 1000), kValueDecimal,
                        PackedPrecision(*field)};
            }
            return true;
        case 'L':
            *out = {110, kValueInt16, 2};
            return true;
        case 'M':
            *out = {100, kValueLongText, 65535};
            return true;
        default:
            return false;
    }
}

}  // namespace

Statement::Statement(KRPOOL ownPool, Connection& owner, uint16_t statementKind)
    : connection(&owner), kind(statementKind) {
    // The pool member belongs to the ErrorCarrier base, and a constructor's initializer list
    // cannot name a base's member, so it is set in the body.
    pool = ownPool;
}

Statement::~Statement() = default;

uint16_t Statement::ColumnCount() const {
    // The kind and the description are both tested, so the answer is 0 for a statement without a
    // parsed SELECT. DbDescribeCol and DbBindCol use this count as their upper limit.
    return select != nullptr && ProducesRows() ? static_cast<uint16_t>(select->items.size()) : 0;
}

Statement* FindStatement(DBHANDLE handle) {
    // The cast from the registry's pointer holds because NewStatement registers a Statement
    // pointer under this same kind.
    return static_cast<Statement*>(FindHandle(handle, HandleKind::Statement));
}

// Serves both the end of a listed statement and the clean-up of one that never got listed. The
// order matters: unlist, let go of the stage objects and tables, forget the handle, free the
// errors, then destroy the object and its pool.
void DestroyStatement(Statement* statement) noexcept {
    if (statement == nullptr) {
        return;
    }
    if (Connection* connection = statement->connection) {
        auto& listed = connection->statements;
        // Erasing by value does nothing when the handle is not in the list, which is the case for
        // a statement whose listing failed in DbPrepare.
        listed.erase(std::remove(listed.begin(), listed.end(), statement->handle), listed.end());
    }
    try {
        statement->sorted.reset();
        statement->grouped.reset();
        // This pointer owns nothing and refers to a member run, so it is cleared before the union
        // rows and subqueries go.
        statement->currentMember = nullptr;
        statement->unionRows.reset();
        statement->subqueries.clear();
        statement->scan.reset();    // gives its clusters back; it reads the tables below
        statement->select.reset();  // releases its tables into the connection's cache
    } catch (...) {
        // A table whose header date cannot be written is closed all the same by the cache.
    }
    UnregisterHandle(statement->handle);
    // The pool is copied out first because the statement lives in that pool, and its members may
    // not be read once its destructor has run.
    KRPOOL pool = statement->pool;
    if (statement->connection != nullptr) {
        FreeErrors(*statement->connection, statement);
    }
    // The destructor must run before the pool goes. The vectors take their memory from the
    // ordinary heap, which terminating the pool would not give back.
    statement->~Statement();
    MEMTERM(pool);
}

// The handle is zeroed before anything can fail and is set only after the statement is listed, so
// a caller sees either a usable handle or 0.
int16_t DbPrepare(DBHANDLE connectionHandle, const char* text, DBHANDLE* statementHandle) {
    if (statementHandle != nullptr) {
        *statementHandle = 0;
    }
    Connection* connection = FindConnection(connectionHandle);
    if (connection == nullptr || statementHandle == nullptr) {
        return kResultNullHandle;
    }
    // The guard works on the connection, not on a statement: when parsing fails there is no
    // statement yet that could carry the error.
    return EntryGuard(*connection, [&]() -> int16_t {
        // The text as the parser reads it: date escapes become date literals first.
        const std::string rewritten = RewriteDateEscapes(text == nullptr ? "" : text);
        // Parsing comes before the statement is made, so bad SQL costs neither a pool nor a
        // handle. Until it is moved into the statement, the description is owned by this local and
        // is released if NewStatement throws.
        std::unique_ptr<sql::SelectStatement> select = sql::PrepareSelect(*connection, rewritten);
        OwnedStatement statement = NewStatement(*connection, kKindSelect);
        // These vectors get their size once, here. Later calls check a column or parameter number
        // against it and then index without growing anything.
        statement->bindings.resize(select->items.size());
        statement->parameters.resize(select->ParameterCount());
        statement->parameterBytes.resize(select->ParameterCount());
        // Each parameter starts with the type letter the parser found for it. DbSetParam goes back
        // to the parser's letter at every binding, since the copy here can change.
        for (size_t index = 0; index < select->ParameterCount(); ++index) {
            statement->parameters[index].type = (*select->parameters)[index].type;
        }
        statement->select = std::move(select);
        // Listing may fail for memory: the statement then goes again before the error is
        // queued, so that no table keeps its reference bit.
        connection->statements.push_back(statement->handle);
        // Ownership ends only after the push succeeded. From now on the connection's list is what
        // keeps the statement reachable until it is ended.
        Statement* listed = statement.release();
        *statementHandle = listed->handle;
        return ErrorStatus(*listed);
    });
}

int16_t DbExecute(DBHANDLE handle) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    return EntryGuard(*statement, [&]() -> int16_t {
        // Other kinds have no work here and only report their status. For a SELECT the position
        // and the results of an earlier run are dropped, while the column bindings, the parameter
        // values and the parsed description stay, so a client can execute repeatedly with new
        // parameters.
        if (statement->kind == kKindSelect) {
            // A SELECT runs at its first fetch; executing again starts it afresh.
            statement->firstFetchPending = true;
            statement->currentRow = 0;
            // Back to not known, which differs from 0: a count of 0 would claim an empty result
            // before a row was read.
            statement->rowCount = -1;
            statement->rowsFound = 0;
            statement->sorted.reset();
            statement->grouped.reset();
            statement->currentMember = nullptr;
            statement->unionRows.reset();
            statement->subqueries.clear();
            statement->scan.reset();
            // Piecewise delivery starts over too. Otherwise a column left half read in the earlier
            // run could go on from its old offset in a new row.
            statement->pieceColumn = 0;
            statement->pieceOffset = 0;
        }
        return ErrorStatus(*statement);
    });
}

int16_t DbEndStatement(DBHANDLE handle) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    // After this the handle is stale, so a second call with it finds no statement and returns the
    // null handle result.
    DestroyStatement(statement);
    return kResultOk;
}

int16_t DbNumCols(DBHANDLE handle) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    // Kinds other than SELECT answer 0, which is not an error; a bad handle gives a result code in
    // place of the count.
    return static_cast<int16_t>(statement->ColumnCount());
}

// Every output pointer may be null and is then skipped. The name length works both ways: it comes
// in as the room in the name buffer and goes out as the number of bytes copied.
int16_t DbDescribeCol(DBHANDLE handle,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    if (statement->kind != kKindSelect || statement->select == nullptr) {
        return kResultNotSelect;
    }
    // Columns count from 1 for the client and from 0 in the vectors. With 8 columns, 0 and 9 are
    // refused, and column 8 reads item 7.
    if (column < 1 || column > statement->ColumnCount()) {
        return kResultBadColumn;
    }
    const sql::SelectItem& item = statement->select->items[static_cast<size_t>(column - 1)];
    const FieldEntry* field = nullptr;
    const sql::TableRef* ref = nullptr;
    // The field is looked up only for a plain column whose table and field indexes are both in
    // range. Otherwise it stays null, which gives an empty name and, for a number, the float form.
    if (!item.IsExpression() && item.table >= 0 &&
        static_cast<size_t>(item.table) < statement->select->tables.size()) {
        ref = statement->select->tables[static_cast<size_t>(item.table)].get();
        if (ref->table != nullptr && item.field < ref->table->fields.size()) {
            field = &ref->table->fields[item.field];
        }
    }
    ColumnDescription description{};
    // For an unknown type letter the type and width outputs keep the caller's values; the name is
    // still filled in and the call still succeeds.
    if (Describe(item, field, &description)) {
        if (dbType != nullptr) {
            *dbType = description.dbType;
        }
        if (valueType != nullptr) {
            *valueType = description.valueType;
        }
        if (dbWidth != nullptr) {
            *dbWidth = description.width;
        }
        if (valueWidth != nullptr) {
            *valueWidth = description.width;
        }
    }
    if (nameLength != nullptr) {
        int16_t copied = 0;
        // An expression has no field and so no name: the length comes back as 0 and the buffer is
        // not touched.
        if (field != nullptr && name != nullptr && *nameLength > 0) {
            // One byte more than the stored name and zero filled, so the copy is terminated even
            // when the name fills its field. The work is done on this copy, so the table's own
            // field list stays unconverted.
            char fieldName[sizeof field->name + 1] = {};
            std::memcpy(fieldName, field->name, sizeof field->name);
            if (ref->oemTable) {
                platform::OemToAnsiBuff(fieldName, fieldName, std::strlen(fieldName));
            }
            copied = static_cast<int16_t>(
                std::min<size_t>(static_cast<size_t>(*nameLength), std::strlen(fieldName)));
            // No terminator is added. CUSTNO with room for 4 gives the bytes CUST and a length of
            // 4, so the client has to go by the length.
            std::memcpy(name, fieldName, static_cast<size_t>(copied));
        }
        *nameLength = copied;
    }
    if (nullable != nullptr) {
        *nullable = -1;
    }
    return kResultOk;
}

// Keeps the client's pointers, not copies of what they point to, so the buffer and the length
// variable must stay valid while the column is bound. A null in either one unbinds the column.
int16_t DbBindCol(DBHANDLE handle, int16_t column, void* buffer, int32_t* length) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    if (statement->kind != kKindSelect || statement->select == nullptr) {
        return kResultNotSelect;
    }
    if (column < 1 || column > statement->ColumnCount()) {
        return kResultBadColumn;
    }
    ColumnBinding& binding = statement->bindings[static_cast<size_t>(column - 1)];
    if (buffer == nullptr || length == nullptr) {
        binding = ColumnBinding{};  // unbound
        return kResultOk;
    }
    binding.buffer = buffer;
    binding.length = length;
    // The size is read once, at binding, so later changes of the length variable do not alter it.
    // A length of -5 becomes 0, and 70000 becomes 65535.
    binding.size = std::clamp<int32_t>(*length, 0, 65535);
    return kResultOk;
}

// What is counted depends on the kind: rows changed for kinds from 50 up, the current row for the
// catalog kinds, and the rows found so far for a SELECT.
int32_t DbCount(DBHANDLE handle) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    if (!statement->ProducesRows()) {
        return statement->rowsAffected;
    }
    if (statement->kind != kKindSelect) {
        return static_cast<int32_t>(statement->currentRow);
    }
    // With ORDER BY, nothing is counted until the first fetch has run.
    if (statement->select != nullptr && !statement->select->orderText.empty() &&
        statement->firstFetchPending) {
        return 0;
    }
    return static_cast<int32_t>(statement->rowsFound);
}

int16_t DbSetParam(DBHANDLE handle,
                   int16_t parameter,
                   int16_t valueType,
                   uint32_t precision,
                   const void* value,
                   uint16_t valueLength) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    // Statements without a parsed SELECT take no parameters and get the same result as a number
    // out of range. Parameters count from 1, so number 1 is index 0.
    if (statement->select == nullptr || parameter < 1 ||
        static_cast<size_t>(parameter) > statement->parameters.size()) {
        return kResultBadColumn;
    }
    return EntryGuard(*statement, [&]() -> int16_t {
        const size_t index = static_cast<size_t>(parameter - 1);
        // The letter comes from the parsed description and not from the bound value, whose type an
        // earlier integer binding may have changed.
        const char letter = (*statement->select->parameters)[index].type;
        sql::ParameterValue& bound = statement->parameters[index];
        std::vector<uint8_t>& bytes = statement->parameterBytes[index];
        const uint16_t length = value == nullptr ? 0 : valueLength;
        // The parameter's letter decides what it takes; a parameter compared with nothing
        // (still untyped) takes any value. Binding an integer leaves the letter as it is, so
        // that the same parameter can be bound again, as an integer or any other number.
        const bool untyped = letter == sql::kTypeParameter;
        auto require = [&](std::string_view letters) {
            if (!untyped && letters.find(letter) == std::string_view::npos) {
                RaiseError(kMsgIncompatibleType, std::string(1, letter));
            }
        };
        auto store = [&](const void* source, size_t size, char type) {
            // The value is copied, so the client may reuse its memory after the call. The data
            // pointer is taken after the assign because assigning can move the bytes. A null
            // source leaves zeros of the given size.
            bytes.assign(size, 0);
            if (source != nullptr && size > 0) {
                std::memcpy(bytes.data(), source, size);
            }
            // An integer reads as an integer; other values as the letter the parameter was
            // compiled with (the value's own letter when it was compared with nothing).
            bound.type = type == sql::kParameterInteger || untyped ? type : letter;
            bound.data = bytes.data();
            bound.length = static_cast<uint32_t>(size);
        };
        auto toDouble = [&](int16_t sourceType) {
            double number = 0;
            if (value != nullptr && BCVTOF64(&number, value, static_cast<int32_t>(length),
                                             sourceType, precision) != 0) {
                RaiseError(kMsgIncompatibleType, std::string(1, letter));
            }
            return number;
        };
        // The old value is dropped before the checks, so when a check raises an error the
        // parameter is left without a value and does not keep the earlier one.
        bound.data = nullptr;
        bound.length = 0;
        switch (valueType) {
            case 2:  // character
                require("CA");
                store(value, length, 'C');
                break;
            case 3: {  // packed decimal
                require("NI");
                // The decimal is converted to a double before it is stored, so packed decimals and
                // floats are held in the same form.
                const double number = toDouble(3);
                store(&number, sizeof number, 'N');
                break;
            }
            case 4:  // 32-bit integer
                require("NI");
                // Fixed-size types copy their own size and ignore the length passed in: always
                // four bytes here, two for a logical and eight for a float.
                store(value, sizeof(int32_t), sql::kParameterInteger);
                break;
            case 5:  // 16-bit integer: a logical
                require("L");
                store(value, sizeof(int16_t), 'L');
                break;
            case 7:  // 64-bit float
                require("NI");
                store(value, sizeof(double), 'N');
                break;
            case 8: {  // date
                require("D");
                // A date is kept as a double as well, made by the conversion from type 8.
                const double day = toDouble(8);
                store(&day, sizeof day, 'D');
                break;
            }
            default:
                break;  // other types leave the parameter without a value
        }
        return ErrorStatus(*statement);
    });
}

int16_t DbNativeSql(DBHANDLE handle, char* /*buffer*/, int16_t* length) {
    Statement* statement = FindStatement(handle);
    if (statement == nullptr) {
        return kResultNullHandle;
    }
    // Nothing in this driver rewrites a statement into a native form.
    if (length != nullptr) {
        *length = 0;
    }
    return kResultOk;
}

}  // namespace krdbf
