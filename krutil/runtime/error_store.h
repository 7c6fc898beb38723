// The per-task last error of KRUTIL: a fixed table of 50 entries (entry 0 never handed
// out), found by task id, taken over from tasks that never registered. Callers in other
// libraries read it with BEUERGET; everything inside KRUTIL records through RecordError.
#pragma once

#include <cstdint>

namespace krutil {

// Records code for the calling task with text, or, for a null text, the message text of
// code from KRUTIL's string table (at most 511 characters). 0, or -3 when no entry can be
// had (the error is lost) or the text buffer cannot be allocated (the code stays recorded).
int16_t RecordError(int16_t code, const char* text = nullptr);

}  // namespace krutil
