// The row position store: slots round-trip through the work file across clusters and
// statements, clusters are reused before the file grows, and file failures raise the file's
// messages.
#include "krdbf/query/position_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/driver_error_testing.h"
#include "krdbf/messages.h"
#include "platform/dos_test_fixture.h"

namespace krdbf::query {
namespace {

namespace dos = platform::dos;

// Drives the store and its work file against the DOS layer of the test fixture. The tests write
// enough slots to push pages out of the two cached buffers, then check the values read back, the
// cluster counts and the host file itself. Inner scopes end stores and files early, so that what
// their destructors do can be checked. Injected faults cover creating and extending the file.
class PositionStoreTest : public dos::DosTest {};

std::string HostOf(const std::string& dosName) {
    std::string host;
    EXPECT_EQ(dos::HostPath(dosName.c_str(), &host), dos::kOk);
    return host;
}

using testing::RaisedBy;

TEST_F(PositionStoreTest, RowsOfTwoTablesRoundTripAndFillWholeClusters) {
    WorkFile file;
    PositionStore store(file);
    // 1500 rows of two tables: 3000 slots, 12000 bytes, three clusters of 4096.
    constexpr uint64_t kTables = 2;
    for (uint64_t row = 0; row < 1500; ++row) {
        store.Write(row * kTables, static_cast<int32_t>(row + 1));
        // Every seventh row, from row 0 on, holds the null mark, so a negative value also makes
        // the round trip.
        store.Write(row * kTables + 1, row % 7 == 0 ? kSlotNullRow : static_cast<int32_t>(row * 3));
    }
    EXPECT_EQ(store.ClusterCount(), 3u);
    for (uint64_t row = 1500; row-- > 0;) {  // backward: every page comes back from the file
        EXPECT_EQ(store.Read(row * kTables), static_cast<int32_t>(row + 1));
        EXPECT_EQ(store.Read(row * kTables + 1),
                  row % 7 == 0 ? kSlotNullRow : static_cast<int32_t>(row * 3));
    }
    const std::string host = HostOf(file.Name());
    EXPECT_FALSE(file.Name().empty());
    // Whole clusters although changed pages may still be only in the cache: taking a cluster
    // writes its last page.
    EXPECT_EQ(std::filesystem::file_size(host), 3u * 4096);
}

TEST_F(PositionStoreTest, InterleavedStatementsKeepTheirOwnRows) {
    WorkFile file;
    PositionStore first(file);
    PositionStore second(file);
    for (uint64_t slot = 0; slot < 5000; ++slot) {
        first.Write(slot, static_cast<int32_t>(slot));
        // From -10 downward, so that no value equals one of the other store or a slot mark.
        second.Write(slot, -static_cast<int32_t>(slot) - 10);
    }
    // A step of 37 is below the 128 slots of a page, so every page of both stores is looked at.
    for (uint64_t slot = 0; slot < 5000; slot += 37) {
        EXPECT_EQ(first.Read(slot), static_cast<int32_t>(slot));
        EXPECT_EQ(second.Read(slot), -static_cast<int32_t>(slot) - 10);
    }
}

TEST_F(PositionStoreTest, ClustersOfEndedStatementsAreReusedBeforeTheFileGrows) {
    WorkFile file;
    {
        PositionStore ended(file);
        ended.Write(3000, 1);  // three clusters
    }
    // The store's destructor has given back all three.
    EXPECT_EQ(file.FreeClusterCount(), 3u);
    const uint32_t pages = file.PagesHandedOut();
    PositionStore next(file);
    next.Write(2000, 42);
    EXPECT_EQ(file.PagesHandedOut(), pages);
    // Slot 2000 lies on page 15, in cluster 1, so two of the three free clusters are taken.
    EXPECT_EQ(file.FreeClusterCount(), 1u);
    EXPECT_EQ(next.Read(2000), 42);
}

TEST_F(PositionStoreTest, TheWorkFileGoesWithItsOwner) {
    std::string host;
    {
        // Declared before the store, so it is destroyed after it, when the store has given its
        // clusters back.
        WorkFile file;
        PositionStore store(file);
        store.Write(0, 1);
        // The path is taken while the file object lives, since its name goes with it.
        host = HostOf(file.Name());
        EXPECT_TRUE(std::filesystem::exists(host));
    }
    EXPECT_FALSE(std::filesystem::exists(host));
}

TEST_F(PositionStoreTest, FileFailuresRaiseTheirMessages) {
    {
        WorkFile file;
        PositionStore store(file);
        // Set after the construction, which makes no file; the first slot written does.
        dos::InjectFault(dos::FaultOp::Create, 1, dos::kErrAccessDenied);
        EXPECT_EQ(RaisedBy([&] { store.Write(0, 1); }), kMsgCannotCreate);
    }
    {
        WorkFile file;
        PositionStore store(file);
        // The first write to the file is that of the new cluster's last page, not of the slot.
        dos::InjectFault(dos::FaultOp::Write, 1, dos::kErrDiskFull);
        EXPECT_EQ(RaisedBy([&] { store.Write(0, 1); }), kMsgDiskFull);
        // The failed cluster was never handed out; the next attempt works.
        store.Write(0, 7);
        EXPECT_EQ(store.Read(0), 7);
    }
}

}  // namespace
}  // namespace krdbf::query
