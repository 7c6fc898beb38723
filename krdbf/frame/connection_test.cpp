// Closing a connection: what the statement and table layers hand in is ended, a table
// still in use is reported, the work file is deleted, and the handle goes stale.
#include "krdbf/frame/connection.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "krdbf/frame/diagnostics.h"
#include "krutil.h"
#include "platform/dos.h"
#include "platform/ui.h"
#include "tests/support/windows_folder.h"

namespace krdbf {
namespace {

// A stand-in for the table layer: tables are linked through their first word.
struct FakeTable {
    FakeTable* next;
    bool inUse;
};

std::vector<DBHANDLE> endedStatements;
// The hook receives only a handle, so the test leaves the connection here; it must be set before
// CloseConnection runs.
Connection* closing = nullptr;
std::vector<const FakeTable*> closedTables;

void EndStatement(DBHANDLE statement) {
    endedStatements.push_back(statement);
    // Erasing the front is right because CloseConnection passes the front handle each time.
    // Without the erase it would report every statement as left open and add message boxes to the
    // count.
    closing->statements.erase(closing->statements.begin());
}

bool TableInUse(const TableDescriptor& table) {
    return reinterpret_cast<const FakeTable&>(table).inUse;
}

void CloseFirstTable(TableOwner& owner) {
    auto* first = reinterpret_cast<FakeTable*>(owner.tables);
    closedTables.push_back(first);
    owner.tables = reinterpret_cast<TableDescriptor*>(first->next);
}

class ConnectionTest : public ::testing::Test {
protected:
    // Both records are globals and would otherwise carry entries over from an earlier test.
    void SetUp() override {
        endedStatements.clear();
        closedTables.clear();
        ResetDiagnosticsForTesting(windows_.path().string() + "/KRDBF");
    }

    void TearDown() override {
        // The hooks are shared by the whole process; empty ones bring back the defaults that the
        // other tests rely on.
        SetCloseHooks(CloseHooks{});
        ResetDiagnosticsForTesting("");
    }

    kr_test::ScopedWindowsFolder windows_;
};

TEST_F(ConnectionTest, CloseEndsStatementsClosesTablesAndReportsOneInUse) {
    SetCloseHooks(CloseHooks{EndStatement, TableInUse, CloseFirstTable});
    Connection* connection = CreateConnection(ConnectOptions{});
    ASSERT_NE(connection, nullptr);
    closing = connection;
    connection->statements.assign({101, 102, 103});
    // second is declared before first because first points to it; the list runs first, then
    // second, and only second is in use.
    FakeTable second{nullptr, true};
    FakeTable first{&second, false};
    connection->tables = reinterpret_cast<TableDescriptor*>(&first);
    // Gives the close a queued error to release as well.
    QueueError(*connection, kEntryError, 1227, "queued");

    // Copied now, because the connection no longer exists when the lookup is checked.
    const DBHANDLE handle = connection->handle;
    platform::HeadlessUiHost& host = platform::DefaultUiHost();
    const int boxes = host.messageBoxCount;
    CloseConnection(connection);

    EXPECT_EQ(endedStatements, (std::vector<DBHANDLE>{101, 102, 103}));
    EXPECT_EQ(closedTables, (std::vector<const FakeTable*>{&first, &second}));
    // One box only, for second; it is still closed afterwards, as the list above shows.
    EXPECT_EQ(host.messageBoxCount, boxes + 1);
    // The 49 is a literal in CloseConnection and not its real line, so the text stays the same
    // when that code moves.
    EXPECT_EQ(host.lastMessageText, "File left open\n   File: dbclose\n   Line: 49");
    EXPECT_EQ(FindConnection(handle), nullptr);
}

TEST_F(ConnectionTest, CloseDeletesTheWorkFile) {
    Connection* connection = CreateConnection(ConnectOptions{});
    ASSERT_NE(connection, nullptr);
    std::string host;
    {
        // The inner scope destroys the store before the connection that owns its work file is
        // closed.
        query::PositionStore store(connection->workFile);
        store.Write(0, 1);  // the work file is made at first use
        // The name is turned into a host path while the connection is alive; afterwards there is
        // no work file object to ask.
        ASSERT_EQ(platform::dos::HostPath(connection->workFile.Name().c_str(), &host), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(host));
    CloseConnection(connection);
    EXPECT_FALSE(std::filesystem::exists(host));
}

TEST_F(ConnectionTest, StatementsNobodyEndsAreDroppedWithAnAssertion) {
    Connection* connection = CreateConnection(ConnectOptions{});
    ASSERT_NE(connection, nullptr);
    // No hooks are set, so DbEndStatement is tried on 7 and 8. Neither leaves the list that way,
    // and each costs one assertion box, hence two.
    connection->statements.assign({7, 8});
    platform::HeadlessUiHost& host = platform::DefaultUiHost();
    const int boxes = host.messageBoxCount;
    CloseConnection(connection);
    EXPECT_EQ(host.messageBoxCount, boxes + 2);
}

TEST_F(ConnectionTest, OptionsTakeExactlyOneLockingBit) {
    struct Case {
        uint8_t defaults;
        uint8_t options;
    };

    // The rows cover no bit (record), none with file (none), file with record (file) and all bits
    // (none).
    const Case cases[] = {
        {0, kOptSkipDeleted | kOptRecordLocking},
        {kOptNoLocking | kOptFileLocking, kOptSkipDeleted | kOptNoLocking},
        {kOptFileLocking | kOptRecordLocking, kOptSkipDeleted | kOptFileLocking},
        {0xFF, kOptOemCharset | kOptAnsiCompatible | kOptSkipDeleted | kOptNoLocking},
    };
    for (const Case& c : cases) {
        // The cast makes the trace show a number, as a uint8_t would print as a character.
        SCOPED_TRACE(static_cast<int>(c.defaults));
        Connection* connection = CreateConnection(ConnectOptions{c.defaults, -1});
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->options, c.options);
        EXPECT_EQ(connection->openFileCache, 4);
        CloseConnection(connection);
    }
}

TEST_F(ConnectionTest, StatementListLivesInTheConnectionPool) {
    Connection* connection = CreateConnection(ConnectOptions{});
    ASSERT_NE(connection, nullptr);
    // 200 entries make the list grow several times, so its memory is really requested from the
    // pool.
    for (DBHANDLE handle = 1; handle <= 200; ++handle) {
        connection->statements.push_back(handle);
    }
    EXPECT_EQ(connection->statements.get_allocator().resource(), &connection->resource);
    // These handles name no statements of this connection; left in the list, CloseConnection would
    // try to end each one.
    connection->statements.clear();
    CloseConnection(connection);
}

}  // namespace
}  // namespace krdbf
