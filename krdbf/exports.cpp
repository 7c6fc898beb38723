// The exports of libkrdbf.so: the entry points whose behaviour the driver has today. The C
// header declares them without noexcept; each body is one noexcept
// DriverCall, which holds the call lock and lets no exception reach the caller.
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/entry_points.h"
#include "krdbf/frame/statement.h"
#include "krdbf_driver.h"

using krdbf::DriverCall;

extern "C" {

// Mode and the two reserved arguments are unnamed, so whatever a caller passes there has no
// effect.
int16_t DBCONNECT(KrMailbox* mailbox,
                  int16_t /*mode*/,
                  const char* connect,
                  int16_t connectLength,
                  int32_t /*reserved*/,
                  int16_t* /*reserved2*/) {
    // The lambda captures the parameters by reference, so it is valid only while this call is on
    // the stack and must not be kept for later. The same holds for the other capturing lambdas
    // below.
    return DriverCall<int16_t>(krdbf::kResultNoMemory,
                               [&] { return krdbf::DbConnect(mailbox, connect, connectLength); });
}

int16_t DBCLOSE(DBHANDLE connection) {
    return DriverCall<int16_t>(krdbf::kResultError, [&] { return krdbf::DbClose(connection); });
}

int16_t DBERROR(DBHANDLE connection,
                DBHANDLE statement,
                int16_t* errorClass,
                int32_t* errorNumber,
                char* buffer,
                int16_t* bufferLength) {
    // The guard is given kResultNoData here and not kResultError, unlike DBCLOSE above.
    return DriverCall<int16_t>(krdbf::kResultNoData, [&] {
        return krdbf::DbError(connection, statement, errorClass, errorNumber, buffer, bufferLength);
    });
}

int16_t DBGETINFO(DBHANDLE connection, int16_t infoType, void* buffer, int16_t* length) {
    return DriverCall<int16_t>(
        krdbf::kResultOk, [&] { return krdbf::DbGetInfo(connection, infoType, buffer, length); });
}

// The connection handle is not passed on, so the answer depends on capability and item alone, and
// a stale handle is not noticed here. The result is an unsigned 32-bit value and not one of the
// int16_t result codes, hence the plain 0u.
uint32_t DBGETCAPABILITY(DBHANDLE /*connection*/, int16_t capability, uint32_t item) {
    return DriverCall<uint32_t>(0u, [&] { return krdbf::DbGetCapability(capability, item); });
}

// textLength is dropped: DbPrepare gets only the pointer, so the text has to show its own end and
// a caller cannot pass part of a longer string by giving a shorter length.
int16_t DBPREPARE(DBHANDLE connection,
                  const char* text,
                  int16_t /*textLength*/,
                  DBHANDLE* statement) {
    return DriverCall<int16_t>(krdbf::kResultError,
                               [&] { return krdbf::DbPrepare(connection, text, statement); });
}

int16_t DBEXECUTE(DBHANDLE statement) {
    return DriverCall<int16_t>(krdbf::kResultError, [&] { return krdbf::DbExecute(statement); });
}

// The option is dropped, so every option value ends the statement in the same way.
int16_t DBENDSTMT(DBHANDLE statement, int16_t /*option*/) {
    return DriverCall<int16_t>(krdbf::kResultOk, [&] { return krdbf::DbEndStatement(statement); });
}

int16_t DBNUMCOLS(DBHANDLE statement) {
    return DriverCall<int16_t>(krdbf::kResultNullHandle,
                               [&] { return krdbf::DbNumCols(statement); });
}

int16_t DBDESCRIBECOL(DBHANDLE statement,
                      int16_t column,
                      char* name,
                      int16_t* nameLength,
                      int16_t* dbType,
                      uint32_t* dbWidth,
                      int16_t* valueType,
                      uint32_t* valueWidth,
                      int16_t* nullable) {
    return DriverCall<int16_t>(krdbf::kResultNullHandle, [&] {
        return krdbf::DbDescribeCol(statement, column, name, nameLength, dbType, dbWidth, valueType,
                                    valueWidth, nullable);
    });
}

int16_t DBBINDCOL(DBHANDLE statement,
                  int16_t column,
                  int16_t /*reserved*/,
                  void* buffer,
                  int32_t* length,
                  int16_t /*reserved2*/) {
    return DriverCall<int16_t>(krdbf::kResultNullHandle,
                               [&] { return krdbf::DbBindCol(statement, column, buffer, length); });
}

// ioType, sqlType and scale are ignored. DbSetParam works from the value type, precision and
// valueLength, so a change that needs one of the ignored arguments must extend its signature too.
int16_t DBSETPARAM(DBHANDLE statement,
                   int16_t /*ioType*/,
                   int16_t parameter,
                   int16_t valueType,
                   int16_t /*sqlType*/,
                   uint32_t precision,
                   int32_t /*scale*/,
                   const void* value,
                   uint16_t valueLength) {
    return DriverCall<int16_t>(krdbf::kResultError, [&] {
        return krdbf::DbSetParam(statement, parameter, valueType, precision, value, valueLength);
    });
}

// The count is 32 bits wide, so the template argument must stay int32_t; with int16_t a count such
// as 40000 would not fit.
int32_t DBCOUNT(DBHANDLE statement) {
    return DriverCall<int32_t>(krdbf::kResultNullHandle, [&] { return krdbf::DbCount(statement); });
}

int16_t DBNATIVESQL(DBHANDLE statement, char* buffer, int16_t* length) {
    return DriverCall<int16_t>(krdbf::kResultNullHandle,
                               [&] { return krdbf::DbNativeSql(statement, buffer, length); });
}

// rowCountArgument is ignored; the row wanted comes from fetchType and rowArgument together.
int16_t DBFETCH(DBHANDLE statement,
                int16_t fetchType,
                int32_t /*rowCountArgument*/,
                int32_t rowArgument,
                int32_t* found) {
    return DriverCall<int16_t>(krdbf::kResultError, [&] {
        return krdbf::DbFetch(statement, fetchType, rowArgument, found);
    });
}

int16_t DBGETDATA(DBHANDLE statement, int16_t column, void* buffer, int32_t* length) {
    return DriverCall<int16_t>(krdbf::kResultError,
                               [&] { return krdbf::DbGetData(statement, column, buffer, length); });
}

// Even this fixed answer goes through DriverCall and so takes the call lock like the other entry
// points. The literal is written int16_t{1} because a bare 1 would make the lambda return int.
int16_t WEP(int16_t /*code*/) {
    return DriverCall<int16_t>(int16_t{1}, [] { return int16_t{1}; });
}

}  // extern "C"
