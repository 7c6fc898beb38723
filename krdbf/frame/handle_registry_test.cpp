// Handles: numbers, never addresses; stale and foreign handles find nothing.
#include "krdbf/frame/handle_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace krdbf {
namespace {

// Both kinds draw from one counter and share one table, so a lookup under the wrong kind fails on
// the stored kind, not on the number.
TEST(HandleRegistryTest, StaleAndForeignHandlesFindNothing) {
    ErrorCarrier first;
    ErrorCarrier second;
    const DBHANDLE a = RegisterHandle(HandleKind::Connection, &first);
    const DBHANDLE b = RegisterHandle(HandleKind::Statement, &second);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(FindHandle(a, HandleKind::Connection), &first);
    EXPECT_EQ(FindHandle(b, HandleKind::Statement), &second);
    EXPECT_EQ(FindHandle(a, HandleKind::Statement), nullptr);
    EXPECT_EQ(FindHandle(b, HandleKind::Connection), nullptr);
    EXPECT_EQ(FindHandle(0, HandleKind::Connection), nullptr);
    // The counter stands just past b, so a number this far ahead has not been issued.
    EXPECT_EQ(FindHandle(a + 1000, HandleKind::Connection), nullptr);
    // The registry is shared by the whole process, so the checks count a and b instead of
    // comparing the full list.
    const std::vector<DBHANDLE> connections = LiveHandles(HandleKind::Connection);
    EXPECT_EQ(std::count(connections.begin(), connections.end(), a), 1);
    EXPECT_EQ(std::count(connections.begin(), connections.end(), b), 0);
    UnregisterHandle(a);
    const std::vector<DBHANDLE> remaining = LiveHandles(HandleKind::Connection);
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), a), 0);
    EXPECT_EQ(FindHandle(a, HandleKind::Connection), nullptr);
    // A new object never gets the ended number back.
    const DBHANDLE c = RegisterHandle(HandleKind::Connection, &first);
    // Unregistering a frees its table entry but does not move the counter back.
    EXPECT_NE(c, a);
    // The registry keeps bare pointers to these locals, so the remaining handles must go before
    // the test returns.
    UnregisterHandle(b);
    UnregisterHandle(c);
}

TEST(HandleRegistryTest, NeverIssues65535) {
    ErrorCarrier object;
    bool passed = false;
    // Starting from 1, handles 1 to 65534 come first and the 65535th round gets 65536, so 70000
    // rounds suffice.
    for (int count = 0; count < 70000; ++count) {
        const DBHANDLE handle = RegisterHandle(HandleKind::Statement, &object);
        ASSERT_NE(handle, 0xFFFFu);
        ASSERT_NE(handle, 0u);
        passed = passed || handle > 0xFFFFu;
        UnregisterHandle(handle);
        if (passed) {
            break;
        }
    }
    // Guards against a loop that ended without ever crossing 65535.
    EXPECT_TRUE(passed);
}

}  // namespace
}  // namespace krdbf
