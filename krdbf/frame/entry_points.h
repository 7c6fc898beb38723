// The connection-wide entry points behind the exports DBCONNECT, DBCLOSE, DBERROR,
// DBGETINFO, DBGETCAPABILITY and WEP. Their contracts are those of the exports
// (include/krdbf_driver.h); the exports add the call lock and the outer catch.
#pragma once

#include <cstdint>

#include "krdbf_driver.h"

namespace krdbf {

// 0 connected (handle in mailbox->connection); 3 a connection-string value is malformed
// (mailbox: errorKind 4, nativeError the message number, message the message text and its
// argument, allocated with MEMALLOC(nullptr, ..)); -3 memory lacking; -6 null mailbox.
int16_t DbConnect(KrMailbox* mailbox, const char* connect, int16_t connectLength);
int16_t DbClose(DBHANDLE connection);
int16_t DbError(DBHANDLE connection,
                DBHANDLE statement,
                int16_t* errorClass,
                int32_t* errorNumber,
                char* buffer,
                int16_t* bufferLength);
int16_t DbGetInfo(DBHANDLE connection, int16_t infoType, void* buffer, int16_t* length);
uint32_t DbGetCapability(int16_t capability, uint32_t item);

// The error kind DBERROR and the mailbox report for the driver's messages.
constexpr int16_t kDriverErrorKind = 4;

}  // namespace krdbf
