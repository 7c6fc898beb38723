// Connections: krConnect loads the driver named in the connection string, checks its
// interface version, lets it connect and binds its entry points; krDisconnect closes the
// connection with its statements and unloads the driver; krSetDB chooses a database.
#pragma once

#include <cstdint>

#include "kr_types.h"

namespace krlib {

// The interface version a driver must answer to DBGETCAPABILITY(12, 26): 5 in the high word,
// at least 1 in the low word.
constexpr int16_t kVersionCapability = 12;
constexpr uint32_t kVersionItem = 26;
constexpr int16_t kOptionAfterConnect = 0x4032;

// krConnect. The connection handle, or 0 with the error in the caller's entry: 4105 (entry
// 0), 4100, -3, 4109, 4107, 4113 for a string of 512 characters or more (nothing loaded, the
// string never echoed), 2700/2703 for a bad DRV=/LOGN= value, or the driver's error.
KRHANDLE Connect(const char* connectString);

// krDisconnect. 0; 4118 with an open transaction (nothing closed); krErr's value for an
// invalid handle; else DBCLOSE's result with its messages collected (the connection, its
// statements and the driver are gone in every case).
int16_t Disconnect(KRHANDLE connection);

// krSetDB. 0; krErr's value for an invalid handle; -101 without DBCONTEXT; else the
// driver's result with its messages collected.
int16_t SetDatabase(KRHANDLE connection, const char* database);

// Clears every KRLIB table and unloads every driver. Tests only.
void ResetStateForTesting();

}  // namespace krlib
