// The error queue and the guard: a raise deep inside ends as one entry on the right object,
// entries come back oldest first, and the status follows the worst entry.
#include "krdbf/frame/error_queue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "krdbf/driver_error.h"
#include "krdbf/frame/diagnostics.h"
#include "krdbf/frame/entry_guard.h"
#include "krutil.h"
#include "krutil/runtime/pool.h"
#include "platform/ui.h"
#include "tests/support/windows_folder.h"

namespace krdbf {
namespace {

// Runs raising code under EntryGuard and inspects the queue it leaves. Two bare ErrorCarriers,
// each with its own pool, stand for a connection and a statement, so no driver handle is needed.
// An error travels as an exception through any inner handlers to the guard, which turns it into a
// result code and, unless it is an internal fault, an entry on the object it was given.
class ErrorQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An internal fault writes to the dump file: keep it out of the build folder.
        ResetDiagnosticsForTesting(windows_.path().string() + "/KRDBF");
        connection.pool = MEMINIT(0);
        statement.pool = MEMINIT(0);
        ASSERT_NE(connection.pool, nullptr);
        ASSERT_NE(statement.pool, nullptr);
    }

    void TearDown() override {
        // Ending the pool also frees entries still queued, so a test need not empty its queues.
        MEMTERM(connection.pool);
        MEMTERM(statement.pool);
        ResetDiagnosticsForTesting("");
    }

    // Walks the list without unlinking, so the entries can still be examined afterwards.
    static size_t Count(const ErrorCarrier& object) {
        size_t count = 0;
        for (const ErrorEntry* entry = object.errors; entry != nullptr; entry = entry->next) {
            ++count;
        }
        return count;
    }

    kr_test::ScopedWindowsFolder windows_;
    ErrorCarrier connection;
    ErrorCarrier statement;
};

// Frames of routines between the entry point and the raise; each releases what it holds
// and passes the error on.
template <int Depth>
int RaiseDeep(const std::string& text) {
    // The compile-time branch ends the recursion: at depth 0 the other branch is discarded, and
    // RaiseDeep<-1> is not instantiated.
    if constexpr (Depth == 0) {
        RaiseError(3903, text);
    } else {
        std::string local = "frame " + std::to_string(Depth);
        try {
            return RaiseDeep<Depth - 1>(text) + 1;
        } catch (...) {
            local.clear();  // an inner guard's clean-up
            Reraise();
        }
    }
}

// The error passes five handlers that catch and re-raise it. There must still be just one entry,
// since only the guard queues, and it must be on the statement, the object the guard was given.
TEST_F(ErrorQueueTest, RaiseFromDeepInsideEndsAsOneEntryOnTheGuardedObject) {
    const int16_t result = EntryGuard(statement, [] {
        RaiseDeep<5>("NAME");
        return kResultOk;
    });
    EXPECT_EQ(result, kResultError);
    ASSERT_EQ(Count(statement), 1u);
    EXPECT_EQ(Count(connection), 0u);
    EXPECT_EQ(statement.errors->code, kEntryError);
    EXPECT_EQ(statement.errors->messageId, 3903);
    EXPECT_STREQ(statement.errors->text, "NAME");
}

TEST_F(ErrorQueueTest, RaiseCopiesTextThatTheUnwindingFrees) {
    const int16_t result = EntryGuard(connection, [] {
        auto* owned = new std::string("temporary argument");
        try {
            RaiseError(2703, *owned);
        } catch (...) {
            // Deleted while the error is still on its way to the guard, so the error must carry
            // its own copy of the text; a view of this string would dangle by the time the entry
            // is made.
            delete owned;
            throw;
        }
        return kResultOk;
    });
    EXPECT_EQ(result, kResultError);
    ASSERT_EQ(Count(connection), 1u);
    EXPECT_STREQ(connection.errors->text, "temporary argument");
}

TEST_F(ErrorQueueTest, RaiseWithTheTextOfTheErrorBeingHandled) {
    // An inner guard raises again with the id and text of the error it caught: the new
    // error copies the text before the old one (and its text) goes.
    const int16_t result = EntryGuard(connection, [] {
        try {
            RaiseError(3903, std::string(300, 'n'));
        } catch (const DriverError& error) {
            RaiseError(error.messageId, error.text);
        }
        return kResultOk;
    });
    EXPECT_EQ(result, kResultError);
    ASSERT_EQ(Count(connection), 1u);
    EXPECT_EQ(connection.errors->messageId, 3903);
    EXPECT_EQ(std::string(connection.errors->text), std::string(300, 'n'));
}

// Runs the guard once for each way its body can end. A raised error and a failed allocation each
// queue one entry. An internal fault returns the same result but queues nothing, and shows a
// message box instead.
TEST_F(ErrorQueueTest, GuardResults) {
    struct Case {
        const char* name;
        int16_t (*run)(ErrorCarrier&);
        int16_t result;
        size_t queued;
        uint16_t messageId;
    };

    // The lambdas capture nothing and so convert to the plain function pointer. Bodies that only
    // throw need the explicit return type, as they would otherwise be deduced to return void.
    const Case cases[] = {
        {"success", [](ErrorCarrier& o) { return EntryGuard(o, [] { return kResultOk; }); },
         kResultOk, 0, 0},
        {"raise without text",
         [](ErrorCarrier& o) { return EntryGuard(o, []() -> int16_t { RaiseErrorId(1227); }); },
         kResultError, 1, 1227},
        {"out of memory",
         [](ErrorCarrier& o) { return EntryGuard(o, []() -> int16_t { throw std::bad_alloc(); }); },
         kResultError, 1, kMsgOutOfMemory},
        {"internal fault",
         [](ErrorCarrier& o) {
             return EntryGuard(o, []() -> int16_t { throw std::logic_error("broken"); });
         },
         kResultError, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one connection, so entries of the row before must go first.
        FreeErrors(connection, nullptr);
        // The counter runs on from row to row; only its increase belongs to this one.
        const int before = platform::DefaultUiHost().messageBoxCount;
        EXPECT_EQ(c.run(connection), c.result);
        ASSERT_EQ(Count(connection), c.queued);
        if (c.queued != 0) {
            EXPECT_EQ(connection.errors->messageId, c.messageId);
            EXPECT_STREQ(connection.errors->text, "");
        }
        const bool fault = std::string(c.name) == "internal fault";
        EXPECT_EQ(platform::DefaultUiHost().messageBoxCount - before, fault ? 1 : 0);
    }
    // The internal fault left its line in the dump file.
    std::ifstream dump(windows_.path().string() + "/KRDBF.DMP", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::string written((std::istreambuf_iterator<char>(dump)),
                              std::istreambuf_iterator<char>());
    // Matches the end of the line only; whatever is written before the message is left unchecked.
    EXPECT_NE(written.find(" Internal fault: broken\r\n"), std::string::npos) << written;
}

TEST_F(ErrorQueueTest, AnEntryThatCannotBeAllocatedIsDropped) {
    QueueError(connection, kEntryWarning, 1227, "kept");
    // From here on the first pool allocation fails, while the entry queued above is already in
    // place.
    krutil::FailAllocationsForTesting(0);
    const int16_t result = EntryGuard(connection, []() -> int16_t { RaiseError(2701, "99999"); });
    QueueError(connection, kEntryError, 2702, "x");
    krutil::FailAllocationsForTesting(-1);
    EXPECT_EQ(result, kResultError) << "the entry point still fails";
    ASSERT_EQ(Count(connection), 1u);
    EXPECT_EQ(connection.errors->messageId, 1227);
    // The status describes the queue and not the last result: the dropped error left no entry, so
    // the older warning decides although the entry point returned an error.
    EXPECT_EQ(ErrorStatus(connection), kEntryWarning);
}

TEST_F(ErrorQueueTest, EntriesComeBackOldestFirst) {
    QueueError(statement, kEntryWarning, 1, "one");
    QueueError(statement, kEntryError, 2, "two");
    QueueError(statement, kEntryWarning, 3, "");
    const uint16_t expected[] = {1, 2, 3};
    for (uint16_t id : expected) {
        ErrorEntry* entry = TakeOldestError(statement);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->messageId, id);
        ReleaseError(statement, entry);
    }
    // The null on an empty queue is what ends a draining loop such as the one in FreeErrors.
    EXPECT_EQ(TakeOldestError(statement), nullptr);
}

TEST_F(ErrorQueueTest, ErrorStatusFollowsTheWorstEntry) {
    struct Case {
        std::vector<int16_t> codes;
        int16_t status;
    };

    // {1, 3} and {3, 1} both give 3, so the order of arrival does not matter.
    const Case cases[] = {
        {{}, 0}, {{1}, 1}, {{1, 1}, 1}, {{1, 3}, 3}, {{3, 1}, 3}, {{3}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes.size());
        FreeErrors(connection, nullptr);
        for (int16_t code : c.codes) {
            QueueError(connection, code, 1000, "x");
        }
        EXPECT_EQ(ErrorStatus(connection), c.status);
    }
}

TEST_F(ErrorQueueTest, FreeErrorsEmptiesTheChosenQueueOnly) {
    QueueError(connection, kEntryError, 1, "c");
    QueueError(statement, kEntryError, 2, "s");
    QueueError(statement, kEntryError, 3, "s");
    // A given statement replaces the connection as the target and is not cleared in addition to
    // it; the connection's own entry must survive.
    FreeErrors(connection, &statement);
    EXPECT_EQ(Count(statement), 0u);
    EXPECT_EQ(Count(connection), 1u);
    FreeErrors(connection, nullptr);
    EXPECT_EQ(Count(connection), 0u);
}

}  // namespace
}  // namespace krdbf
