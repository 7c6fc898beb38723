// The exports of libkrlib.so for errors, connections, statements, fetching, columns and
// values. The C header declares them without noexcept, so each body is one call of the
// noexcept ApiCall: the call lock is held and no exception reaches the caller.
#include <cstring>

#include "krlib.h"
#include "krlib/application_table.h"
#include "krlib/column_table.h"
#include "krlib/connection.h"
#include "krlib/fetch.h"
#include "krlib/guard.h"
#include "krlib/statement.h"
#include "krlib/values.h"

using krlib::ApiCall;
using krlib::ApiCallVoid;

extern "C" {

// Gives C callers the library's functions: apart from the error exports, a body passes its
// arguments on to the krlib function that does the work and returns its result. The first argument
// of ApiCall is what the caller gets when the body throws, so it has to suit the return type:
// kOutOfMemory where a status is returned, 0 or null for handles and pointers, -1 for counts. The
// error exports read the application table entry of the caller, where other calls leave their
// outcome, so they belong right after the call they ask about.
int16_t KRERR(void) {
    return ApiCall<int16_t>(0, [] { return krlib::Application(krlib::CallerEntry()).lastError; });
}

// Holds the native number of the last driver message collected, and 0 when a failing driver call
// left no message. It is set together with the value KRERR returns, so both should be read before
// another call replaces them.
int32_t KRDBERR(void) {
    return ApiCall<int32_t>(0, [] { return krlib::Application(krlib::CallerEntry()).lastDbError; });
}

// The pointer leads into the entry's own buffer, or is null when the entry has none. The caller
// must not free it, and must copy the text if it is needed after later calls.
const char* KRERRMSG(void) {
    return ApiCall<const char*>(nullptr, []() -> const char* {
        return krlib::Application(krlib::CallerEntry()).messageText.get();
    });
}

void KRERRMSGBUF(char* buffer) {
    ApiCallVoid([buffer] {
        // Checked before the entry is looked up, so a null buffer does nothing at all.
        if (buffer == nullptr) {
            return;
        }
        const char* text = krlib::Application(krlib::CallerEntry()).messageText.get();
        if (text == nullptr) {
            // Without a message buffer the caller still gets a valid empty string instead of
            // whatever the buffer held before.
            buffer[0] = '\0';
            return;
        }
        // The + 1 copies the terminator as well. No size is passed in, so the caller must provide
        // enough room: collected driver text can have 511 characters, which takes 512 bytes.
        std::memcpy(buffer, text, std::strlen(text) + 1);
    });
}

// An exception gives 0 here and not kOutOfMemory, because an error code returned as a KRHANDLE
// could be taken for a connection.
KRHANDLE KRCONNECT(const char* connectString) {
    return ApiCall<KRHANDLE>(0, [connectString] { return krlib::Connect(connectString); });
}

int16_t KRDISCONNECT(KRHANDLE connection) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [connection] { return krlib::Disconnect(connection); });
}

int16_t KRSETDB(KRHANDLE connection, const char* database) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [connection, database] {
        return krlib::SetDatabase(connection, database);
    });
}

// Like KRCONNECT, this returns a handle and so falls back to 0. Capturing by reference is enough
// because the lambda's result is the return value, so it runs while the parameters still exist.
KRHANDLE KREXECSQL(KRHANDLE connection, const char* sql) {
    return ApiCall<KRHANDLE>(0, [&] { return krlib::ExecSql(connection, sql); });
}

int16_t KRSETSQL(KRHANDLE connection, const char* text) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::SetSql(connection, text); });
}

int16_t KRAPPENDSQL(KRHANDLE connection, const char* text) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::AppendSql(connection, text); });
}

int16_t KRENDSQL(KRHANDLE statement) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::EndSql(statement); });
}

// Falls back to -1 since 0 is a proper answer for a statement that changed no rows.
int32_t KRNUMMODRECS(KRHANDLE statement) {
    return ApiCall<int32_t>(-1, [&] { return krlib::NumModRecs(statement); });
}

int16_t KRFETCHSETOPTIONS(KRHANDLE statement, int32_t options) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::FetchSetOptions(statement, options); });
}

int32_t KRFETCHGETOPTIONS(KRHANDLE statement) {
    return ApiCall<int32_t>(-1, [&] { return krlib::FetchGetOptions(statement); });
}

// Later fetches write through both pointers, so buffer and length must stay valid as long as the
// statement is fetched from, not just during this call.
int16_t KRBINDCOL(KRHANDLE statement, int16_t column, void* buffer, int32_t* length) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::BindCol(statement, column, buffer, length); });
}

// Returns 0 for a row and -5 after the last one.
int16_t KRFETCHNEXT(KRHANDLE statement) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::FetchNext(statement); });
}

// Needs a statement with random access and is refused otherwise, even if the previous row exists.
int16_t KRFETCHPREV(KRHANDLE statement) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::FetchPrev(statement); });
}

// Rows count from 1; row 0 or a negative row gives -5, just like a row past a known end.
int16_t KRFETCHRANDOM(KRHANDLE statement, int32_t row) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::FetchRandom(statement, row); });
}

// The first call may read the whole result to count it, which can take long; the count is then
// remembered until the statement is executed again.
int32_t KRFETCHNUMRECS(KRHANDLE statement) {
    return ApiCall<int32_t>(-1, [&] { return krlib::FetchNumRecs(statement); });
}

int16_t KRFETCHLOGCLOSE(KRHANDLE statement) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::FetchLogClose(statement); });
}

int16_t KRNUMCOLS(KRHANDLE statement) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::NumCols(statement); });
}

const char* KRCOLNAME(KRHANDLE statement, int16_t column) {
    return ApiCall<const char*>(nullptr, [&] { return krlib::ColName(statement, column); });
}

// The caller's buffer comes before the column here, unlike the order in KRCOLNAME plus a buffer at
// the end. Its size is not passed, so the caller has to know that the name fits.
int16_t KRCOLNAMEBUF(KRHANDLE statement, char* buffer, int16_t column) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::ColNameBuf(statement, buffer, column); });
}

int16_t KRCOLTYPE(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] { return krlib::ColType(statement, column); });
}

int16_t KRCOLDBTYPE(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(krlib::kOutOfMemory,
                            [&] { return krlib::ColDbType(statement, column); });
}

// Width and error code share the return value, so a result is only a width if the call did not
// fail.
int32_t KRCOLWIDTH(KRHANDLE statement, int16_t column) {
    return ApiCall<int32_t>(krlib::kOutOfMemory,
                            [&] { return krlib::ColWidth(statement, column); });
}

// The fallback 0 can also be a real precision, so the return value alone does not show a failure.
// The same holds for the scale and date exports below.
int16_t KRCOLPRECISION(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(0, [&] { return krlib::ColPrecision(statement, column); });
}

int16_t KRCOLSCALE(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(0, [&] { return krlib::ColScale(statement, column); });
}

int16_t KRCOLDATESTART(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(0, [&] { return krlib::ColDateStart(statement, column); });
}

int16_t KRCOLDATEEND(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(0, [&] { return krlib::ColDateEnd(statement, column); });
}

const char* KRVALCHAR(KRHANDLE statement, int16_t column, const char* mask, uint16_t pieceLength) {
    return ApiCall<const char*>(
        nullptr, [&] { return krlib::ValChar(statement, column, mask, pieceLength); });
}

// Takes the same mask and piece length as KRVALCHAR, but returns a status, as the text goes to the
// caller's buffer.
int16_t KRVALCHARBUF(
    KRHANDLE statement, char* buffer, int16_t column, const char* mask, uint16_t pieceLength) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] {
        return krlib::ValCharBuf(statement, buffer, column, mask, pieceLength);
    });
}

const char* KRVALMULTICHAR(KRHANDLE statement,
                           int16_t firstColumn,
                           int16_t lastColumn,
                           const char* mask,
                           const char* dateMask,
                           const char* separator) {
    return ApiCall<const char*>(nullptr, [&] {
        return krlib::ValMultiChar(statement, firstColumn, lastColumn, mask, dateMask, separator);
    });
}

int16_t KRVALMULTICHARBUF(KRHANDLE statement,
                          char* buffer,
                          int16_t firstColumn,
                          int16_t lastColumn,
                          const char* mask,
                          const char* dateMask,
                          const char* separator) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] {
        return krlib::ValMultiCharBuf(statement, buffer, firstColumn, lastColumn, mask, dateMask,
                                      separator);
    });
}

// A stored zero and the fallback look the same here and in the other numeric exports; the caller
// has to ask KRERR to tell them apart.
int16_t KRVALINT(KRHANDLE statement, int16_t column) {
    return ApiCall<int16_t>(0, [&] { return krlib::ValInt(statement, column); });
}

int32_t KRVALLONG(KRHANDLE statement, int16_t column) {
    return ApiCall<int32_t>(0, [&] { return krlib::ValLong(statement, column); });
}

float KRVALFLOAT(KRHANDLE statement, int16_t column) {
    return ApiCall<float>(0.0f, [&] { return krlib::ValFloat(statement, column); });
}

double KRVALDOUBLE(KRHANDLE statement, int16_t column) {
    return ApiCall<double>(0.0, [&] { return krlib::ValDouble(statement, column); });
}

const uint8_t* KRVALDECIMAL(KRHANDLE statement, int16_t column, int16_t precision, int16_t scale) {
    return ApiCall<const uint8_t*>(
        nullptr, [&] { return krlib::ValDecimal(statement, column, precision, scale); });
}

// precision and scale describe the decimal to be written, and no buffer size is passed, so the
// buffer must be large enough for the precision asked for.
int16_t KRVALDECIMALBUF(
    KRHANDLE statement, uint8_t* buffer, int16_t column, int16_t precision, int16_t scale) {
    return ApiCall<int16_t>(krlib::kOutOfMemory, [&] {
        return krlib::ValDecimalBuf(statement, buffer, column, precision, scale);
    });
}

// Uses kOutOfMemory as fallback where the numeric exports use 0, since 0 may be the length of an
// empty value.
int32_t KRDATALEN(KRHANDLE statement) {
    return ApiCall<int32_t>(krlib::kOutOfMemory, [&] { return krlib::DataLen(statement); });
}

}  // extern "C"
