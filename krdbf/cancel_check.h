// The user's way to stop a long operation: scans, sorts and index reads call CheckCancel now
// and then (every 16 records). It empties the keyboard queue without waiting: Escape cancels
// (1227 "Vorgang abgebrochen!" is raised), the up and down arrows are dropped, any other key
// gets a beep. A leaf header: every folder of the driver may call it.
#pragma once

namespace krdbf {

// Raises 1227 when Escape was pressed since the last check.
void CheckCancel();

}  // namespace krdbf
