// The fetch log of a statement: two temporary files (prefix "kr") through which KRLIB
// scrolls a result that the driver can only fetch forward. The row file holds row n at byte
// offset n x the row size (the first row size bytes stay unused); the long-value file holds
// the values of long columns back to back, each found through the offset and length kept
// in its row's slot. The files may be closed between fetches (krFetchLogClose) and are
// opened again by name when next needed; freeHandle closes and deletes them.
//
// Call order: Create at the first fetch; then WriteRow / ReadRow / AppendLong / ReadLong,
// each after Reopen; Close at krFetchLogClose; Delete when the statement ends.
//
// Every routine raises (KrError) the message of a failed file operation: 1501 cannot
// create, 30040 cannot open, 30041 input/output error, 1506 disk full, 30045 too many open
// files, 1502 cannot delete.
#pragma once

#include <cstdint>

#include "krlib/handle_table.h"

namespace krlib::fetch_log {

// Creates the row file and, when the result has long columns (kind 0x20), the long-value
// file.
void Create(HandleRecord& statement);

// Opens the files again by name when krFetchLogClose closed them; nothing when open.
void Reopen(HandleRecord& statement);

// Closes both files when the row file is open; the names stay for Reopen.
void Close(HandleRecord& statement);

// Closes and deletes both files (a file already gone is no error). Every step is tried;
// the first failure is raised at the end. The handle table's fetch-log closer.
void Delete(HandleRecord& statement);

// Writes the row buffer as row (from 1) of the row file.
void WriteRow(HandleRecord& statement, int32_t row);

// Reads row (from 1, at most loggedRows) of the row file into the row buffer.
void ReadRow(HandleRecord& statement, int32_t row);

// Appends count bytes to the long-value file at longOffset, which moves on.
void AppendLong(HandleRecord& statement, const uint8_t* bytes, uint32_t count);

// Reads count bytes of the long-value file at offset into bytes.
void ReadLong(HandleRecord& statement, uint32_t offset, uint8_t* bytes, uint32_t count);

}  // namespace krlib::fetch_log
