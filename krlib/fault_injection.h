// Allocation faults for tests: a test arms a site and the next allocations there fail, so
// that the out-of-memory paths (message buffer, return area, mailbox) can be exercised.
#pragma once

#include <cstdint>

namespace krlib {

enum class AllocationSite : uint8_t { MessageText, ReturnText, TextBuffer, Mailbox, Count };

// True when the allocation at site must fail now; consumes one armed failure.
bool AllocationFails(AllocationSite site);

// Makes the next `count` allocations at site fail (0 disarms).
void FailAllocations(AllocationSite site, int count);

}  // namespace krlib
