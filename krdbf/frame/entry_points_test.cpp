// The connection-wide entry points: settings from KRX.INI and the connection string,
// DBERROR delivery and its buffer lengths, DBGETINFO lengths, the capability table and
// refused handles.
#include "krdbf/frame/entry_points.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "krdbf/frame/connection.h"
#include "krdbf/frame/handle_registry.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krutil.h"
#include "krutil/runtime/pool.h"
#include "tests/support/windows_folder.h"

namespace krdbf {
namespace {

// Calls the entry points directly and checks what they leave in the Connection behind the handle,
// in the mailbox and in Settings(). A test may first write KRX.INI or WIN.INI into the temporary
// Windows folder, then connects through Connect or Open, which keep a successful handle in
// handle_. TearDown closes whatever handle_ still holds, so a test that closes its connection
// itself must set handle_ to 0. Settings are shared by the tests and changed by a connect, hence
// the reset on both sides of each test. The memory tests compare counts of live handles and pool
// segments around a failing connect.
class EntryPointsTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSettingsForTesting(); }

    void TearDown() override {
        if (handle_ != 0) {
            // A handle that is already closed would answer -6 here and fail the test.
            EXPECT_EQ(DbClose(handle_), 0);
        }
        ResetSettingsForTesting();
    }

    // Connects with text (nullptr: no string); the result of DBCONNECT.
    int16_t Connect(const char* text) {
        // Cleared each time, so that a message or handle from an earlier connect cannot pass for a
        // result of this one.
        mailbox_ = KrMailbox{};
        // With -1 the text is read up to its terminator; ConnectReadsOnlyTheGivenLength covers an
        // explicit count.
        const int16_t result = DbConnect(&mailbox_, text, -1);
        handle_ = result == 0 ? mailbox_.connection : 0;
        return result;
    }

    // Connects without a connection string and returns the object behind the handle, so that a
    // test can queue errors on it or inspect it. The checks are EXPECTs because an ASSERT can only
    // stand in a function returning void.
    Connection& Open() {
        EXPECT_EQ(Connect(nullptr), 0);
        Connection* connection = FindConnection(handle_);
        EXPECT_NE(connection, nullptr);
        return *connection;
    }

    // As a member it exists before SetUp and outlives TearDown, so both settings resets run with
    // the temporary folder in place.
    kr_test::ScopedWindowsFolder windows_;
    KrMailbox mailbox_{};
    DBHANDLE handle_ = 0;
};

constexpr uint8_t kOem = kOptOemCharset;
// This bit follows the compatibility setting, not the character set: CharSet=ansi clears kOem and
// leaves kAnsi as it was.
constexpr uint8_t kAnsi = kOptAnsiCompatible;
constexpr uint8_t kSkip = kOptSkipDeleted;
constexpr uint8_t kRecord = kOptRecordLocking;
constexpr uint8_t kFile = kOptFileLocking;
constexpr uint8_t kNone = kOptNoLocking;

// Each row gives a profile and a connection string, and the option bits and cache size the
// connection must end up with. Without either source the result is OEM, ANSI compatible, record
// locking and a cache of 4; kSkip is set in every row.
TEST_F(EntryPointsTest, SettingsFromProfileAndConnectionString) {
    struct Case {
        const char* profile;  // section [KRDBF] lines
        const char* connect;
        uint8_t options;
        uint16_t openFileCache;
    };

    // Profile values match in any case, but keys and values of the connection string must be in
    // capitals. A known key with an unrecognised value still overrides the profile, with the
    // default: CharSet=ANSI in the profile and CHARSET=ansi in the string give OEM. An
    // unrecognised key, as in charset=ANSI, is passed over. The cache accepts a leading blank and
    // the limits 0 and 65535.
    const Case cases[] = {
        {"", nullptr, kOem | kAnsi | kSkip | kRecord, 4},
        {"", "", kOem | kAnsi | kSkip | kRecord, 4},
        {"CharSet=ansi\n", nullptr, kAnsi | kSkip | kRecord, 4},
        {"CharSet=Windows\n", nullptr, kAnsi | kSkip | kRecord, 4},
        {"CharSet=OEM\n", nullptr, kOem | kAnsi | kSkip | kRecord, 4},
        {"Compatibility=dbase\n", nullptr, kOem | kSkip | kRecord, 4},
        {"Locking=file\n", nullptr, kOem | kAnsi | kSkip | kFile, 4},
        {"Locking=None\n", nullptr, kOem | kAnsi | kSkip | kNone, 4},
        {"Locking=sometimes\n", nullptr, kOem | kAnsi | kSkip | kRecord, 4},
        {"FileOpenCache=10\n", nullptr, kOem | kAnsi | kSkip | kRecord, 10},
        {"FileOpenCache=0\n", nullptr, kOem | kAnsi | kSkip | kRecord, 0},
        {"", "CHARSET=ANSI", kAnsi | kSkip | kRecord, 4},
        {"", "CHARSET=ansi", kOem | kAnsi | kSkip | kRecord, 4},
        {"CharSet=ANSI\n", "CHARSET=ansi", kOem | kAnsi | kSkip | kRecord, 4},
        {"CharSet=OEM\n", "CHARSET=WINDOWS", kAnsi | kSkip | kRecord, 4},
        {"", "COMPATIBILITY=DBASE", kOem | kSkip | kRecord, 4},
        {"", "COMPATIBILITY=dbase", kOem | kAnsi | kSkip | kRecord, 4},
        {"Compatibility=DBASE\n", "COMPATIBILITY=ANSI", kOem | kAnsi | kSkip | kRecord, 4},
        {"", "LOCKING=FILE", kOem | kAnsi | kSkip | kFile, 4},
        {"", "LOCKING=NONE", kOem | kAnsi | kSkip | kNone, 4},
        {"", "LOCKING=file", kOem | kAnsi | kSkip | kRecord, 4},
        {"Locking=NONE\n", "LOCKING=RECORD", kOem | kAnsi | kSkip | kRecord, 4},
        {"", "FILEOPENCACHE=0", kOem | kAnsi | kSkip | kRecord, 0},
        {"FileOpenCache=9\n", "FILEOPENCACHE=65535", kOem | kAnsi | kSkip | kRecord, 65535},
        {"", "DRV=KRDBF;CHARSET=OEM;LOCKING=FILE", kOem | kAnsi | kSkip | kFile, 4},
        {"", "CHARSET=ANSI;COMPATIBILITY=DBASE;FILEOPENCACHE= 7", kSkip | kRecord, 7},
        {"", "charset=ANSI", kOem | kAnsi | kSkip | kRecord, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.profile) + " / " + (c.connect ? c.connect : "(none)"));
        // There is no settings reset between the rows, so a connect has to read the profile afresh
        // and must not inherit the choices of the row before.
        windows_.WriteFile(std::string("[KRDBF]\n") + c.profile, "KRX.INI");
        ASSERT_EQ(Connect(c.connect), 0);
        const Connection* connection = FindConnection(handle_);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(connection->options, c.options);
        EXPECT_EQ(connection->openFileCache, c.openFileCache);
        EXPECT_EQ(connection->createLevel, 4);
        EXPECT_TRUE(connection->statements.empty());
        // The computed bits are also stored as driver defaults. The mask is needed because kSkip
        // is set on the connection without being one of the computed bits.
        EXPECT_EQ(Settings().driverDefaults & kOptConnectBits, c.options & kOptConnectBits);
        EXPECT_EQ(DbClose(handle_), 0);
        // Closed above, so TearDown must not close it again.
        handle_ = 0;
    }
}

TEST_F(EntryPointsTest, DriverDefaultsKeepTheBitsConnectDoesNotCompute) {
    // File locking is there to be replaced by the string's NONE; the read-only bit and 0x80 lie
    // outside what a connect computes and must survive it.
    Settings().driverDefaults = kOptReadOnlyTables | 0x80 | kOptFileLocking;
    ASSERT_EQ(Connect("LOCKING=NONE"), 0);
    EXPECT_EQ(Settings().driverDefaults, kOptReadOnlyTables | 0x80 | kNone | kOem | kAnsi);
    // The connection takes only the character set, compatibility and locking bits.
    EXPECT_EQ(FindConnection(handle_)->options, kOem | kAnsi | kSkip | kNone);
}

// A malformed value gives result 3 and a mailbox message, and leaves no handle and no changed
// default behind.
TEST_F(EntryPointsTest, MalformedValuesFailCleanlyWithTheMessageInTheMailbox) {
    struct Case {
        std::string connect;
        int32_t messageId;
        std::string argument;
    };

    // An unclosed quote or brace is reported together with its opening character. 70000 is too
    // large for the 16-bit cache size and has a message of its own, apart from text that is no
    // number. For -1 the reported argument is just the minus sign, and an argument of 90
    // characters is cut to 79.
    const Case cases[] = {
        {"CHARSET='x", 2703, "'x"},
        {"LOCKING={FILE", 2703, "{FILE"},
        {"FILEOPENCACHE=70000", 2701, "70000"},
        {"FILEOPENCACHE=abc", 2702, "abc"},
        {"FILEOPENCACHE=-1", 2702, "-"},
        {"COMPATIBILITY=" + std::string(90, 'x'), 2700, std::string(79, 'x')},
    };
    const size_t handles = LiveHandleCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.connect);
        // Taken before the call, because a connect may store new defaults only once the whole
        // string has been accepted.
        const uint8_t defaults = Settings().driverDefaults;
        EXPECT_EQ(Connect(c.connect.c_str()), 3);
        EXPECT_EQ(mailbox_.connection, 0u);
        EXPECT_EQ(mailbox_.errorKind, 4);
        EXPECT_EQ(mailbox_.nativeError, c.messageId);
        ASSERT_NE(mailbox_.message, nullptr);
        EXPECT_EQ(std::string(mailbox_.message),
                  MessageText(static_cast<uint16_t>(c.messageId)) + c.argument);
        // The message belongs to the caller and goes back to the null pool it was allocated from.
        MEMFREE(nullptr, mailbox_.message);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(Settings().driverDefaults, defaults) << "a failed connect changes nothing";
    }
}

TEST_F(EntryPointsTest, ConnectRefusesANullMailbox) {
    // The string is valid, so the refusal can only come from the missing mailbox.
    EXPECT_EQ(DbConnect(nullptr, "CHARSET=ANSI", -1), -6);
}

// Lets a given number of pool allocations succeed and then fails the rest, to stop a connect at
// successive points. With 1 the pool has already been created when the Connection fails, so the
// pool must be given back.
TEST_F(EntryPointsTest, ConnectWithoutMemoryFailsWithNothingLeftBehind) {
    struct Case {
        long allocationsBefore;  // pool allocations that still succeed
        const char* connect;
        int16_t result;
    };

    const Case cases[] = {
        {0, nullptr, -3},      // the connection's pool
        {1, nullptr, -3},      // the Connection in it
        {0, "CHARSET='x", 3},  // the message for the mailbox: the failure still reported
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.allocationsBefore) + (c.connect ? c.connect : ""));
        const size_t handles = LiveHandleCount();
        // Segments are counted besides handles, since a pool left behind would not show in the
        // handle count.
        const size_t segments = krutil::LiveSegmentCount();
        krutil::FailAllocationsForTesting(c.allocationsBefore);
        const int16_t result = Connect(c.connect);
        // Switched off before the checks, so that the next row and the final connect can allocate
        // again.
        krutil::FailAllocationsForTesting(-1);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(mailbox_.connection, 0u);
        // Also null for the malformed string: a caller can get result 3 and error kind 4 without a
        // text and must be ready for that.
        EXPECT_EQ(mailbox_.message, nullptr);
        EXPECT_EQ(mailbox_.errorKind, c.result == 3 ? 4 : 0);
        EXPECT_EQ(LiveHandleCount(), handles);
        EXPECT_EQ(krutil::LiveSegmentCount(), segments);
    }
    // Memory back: the next connect works.
    EXPECT_EQ(Connect(nullptr), 0);
}

TEST_F(EntryPointsTest, ConnectReadsOnlyTheGivenLength) {
    mailbox_ = KrMailbox{};
    const char text[] = "LOCKING=FILE";
    // Ten of the twelve characters leave the value FI, which is not recognised and so gives record
    // locking. Reading on to the terminator would give file locking.
    ASSERT_EQ(DbConnect(&mailbox_, text, 10), 0);  // "LOCKING=FI"
    handle_ = mailbox_.connection;
    EXPECT_EQ(FindConnection(handle_)->options & kOptLockingBits, kRecord);
}

// The national collation is off for enu, eng and a missing language, and on for deu. The
// two-letter En turns it on as well, so it is not taken for one of the two English codes.
TEST_F(EntryPointsTest, NationalCollationFollowsTheWindowsLanguage) {
    struct Case {
        const char* winIni;
        bool national;
    };

    const Case cases[] = {
        {"", false},
        {"[Intl]\nsLanguage=enu\n", false},
        {"[Intl]\nsLanguage=eng\n", false},
        {"[Intl]\nsLanguage=deu\n", true},
        {"[Intl]\nsLanguage=En\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.winIni);
        windows_.WriteFile(c.winIni, "WIN.INI");
        // The reset has to follow the writing of WIN.INI, or the settings of the previous row
        // would still be in force.
        ResetSettingsForTesting();
        EXPECT_EQ(Settings().nationalCollation, c.national);
    }
}

TEST_F(EntryPointsTest, LogicalLettersComeFromTheMessageTable) {
    // Overwritten first, so that the letters found afterwards can only have been put there by the
    // connect.
    std::memcpy(Settings().logicalLetters, "xxxx", 4);
    Open();
    // The four letters have no terminator, hence the explicit length.
    EXPECT_EQ(std::string(Settings().logicalLetters, 4), "FTNY");
}

TEST_F(EntryPointsTest, DbErrorDrainsOldestFirstThenMinusFive) {
    Connection& connection = Open();
    // Queued straight on the object, which spares the test an entry point that fails. One entry is
    // an error and one a warning, yet both are delivered with class 4.
    QueueError(connection, kEntryError, 1227, "");
    QueueError(connection, kEntryWarning, 2701, "99999");

    // The argument follows the message text directly. The byte DF is the sharp s in code page
    // 1252.
    const struct {
        int32_t number;
        const char* text;
    } expected[] = {{1227, "Vorgang abgebrochen!"}, {2701, "Zahl zu gro\xDF: 99999"}};

    for (const auto& e : expected) {
        SCOPED_TRACE(e.number);
        int16_t errorClass = 0;
        int32_t number = 0;
        char buffer[512];
        // The length goes in as the buffer's size and comes back as the text's, so it is set anew
        // for each call.
        int16_t length = sizeof buffer;
        ASSERT_EQ(DbError(handle_, 0, &errorClass, &number, buffer, &length), 0);
        EXPECT_EQ(errorClass, 4);
        EXPECT_EQ(number, e.number);
        EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), e.text);
        EXPECT_EQ(buffer[length], '\0');
    }
    // Recognisable values show that an empty queue leaves the error class, the buffer and the
    // length untouched.
    int16_t errorClass = 77;
    int32_t number = 77;
    char buffer[8] = "unused";
    int16_t length = 8;
    EXPECT_EQ(DbError(handle_, 0, &errorClass, &number, buffer, &length), -5);
    EXPECT_STREQ(buffer, "unused");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(errorClass, 77);
}

// The caller's length includes the terminator, so 40 leaves room for 39 characters: the 20 of the
// message and 19 of the argument. The length handed back does not count the terminator.
TEST_F(EntryPointsTest, DbErrorNeverWritesPastTheCallersLength) {
    // 1227 has 20 characters; the argument has 50.
    const std::string argument(50, 'a');

    struct Case {
        int16_t length;
        std::string delivered;
    };

    // 21 holds the message exactly and 22 one character of the argument. 1 leaves room for the
    // terminator alone, while 0 and -1 leave room for nothing.
    const Case cases[] = {
        {40, "Vorgang abgebrochen!" + std::string(19, 'a')},
        {0, ""},
        {-1, ""},
        {1, ""},
        {5, "Vorg"},
        {21, "Vorgang abgebrochen!"},
        {22, "Vorgang abgebrochen!a"},
        {200, "Vorgang abgebrochen!" + argument},
    };
    Connection& connection = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        QueueError(connection, kEntryError, 1227, argument);
        char buffer[300];
        std::memset(buffer, '#', sizeof buffer);
        int16_t length = c.length;
        int16_t errorClass = 0;
        int32_t number = 0;
        ASSERT_EQ(DbError(handle_, 0, &errorClass, &number, buffer, &length), 0);
        EXPECT_EQ(length, static_cast<int16_t>(c.delivered.size()));
        EXPECT_EQ(std::string(buffer, c.delivered.size()), c.delivered);
        // A negative length counts as no room, and then not even the terminator may be written.
        const size_t room = c.length > 0 ? static_cast<size_t>(c.length) : 0;
        if (room > 0) {
            EXPECT_EQ(buffer[c.delivered.size()], '\0');
        }
        for (size_t index = room; index < sizeof buffer; ++index) {
            ASSERT_EQ(buffer[index], '#') << "written past the length at " << index;
        }
        // The entry is gone even when its text was cut or had no room at all; a second call cannot
        // fetch the rest.
        EXPECT_EQ(connection.errors, nullptr) << "each entry is delivered once";
    }
}

TEST_F(EntryPointsTest, DbErrorReadsTheStatementQueueWhenGiven) {
    Connection& connection = Open();
    // Built by hand with a pool of its own, from which its queue entries are allocated.
    Statement statement(MEMINIT(0), connection, kKindSelect);
    const DBHANDLE statementHandle = RegisterHandle(HandleKind::Statement, &statement);
    QueueError(connection, kEntryError, 1227, "");
    QueueError(statement, kEntryError, 2703, "'x");
    char buffer[100];
    int16_t length = sizeof buffer;
    int16_t errorClass = 0;
    int32_t number = 0;
    ASSERT_EQ(DbError(handle_, statementHandle, &errorClass, &number, buffer, &length), 0);
    EXPECT_EQ(number, 2703);
    length = sizeof buffer;
    // The answer is -5 although the connection still holds 1227: the two queues are read
    // separately, with no fallback from one to the other.
    EXPECT_EQ(DbError(handle_, statementHandle, &errorClass, &number, buffer, &length), -5);
    length = sizeof buffer;
    ASSERT_EQ(DbError(handle_, 0, &errorClass, &number, buffer, &length), 0);
    EXPECT_EQ(number, 1227);

    // The registry points to a local object, so the handle must go before the test ends. From then
    // on it is refused with -6, which differs from the -5 of an empty queue.
    UnregisterHandle(statementHandle);
    length = sizeof buffer;
    EXPECT_EQ(DbError(handle_, statementHandle, &errorClass, &number, buffer, &length), -6);
    // A connection handle is not a statement handle, and the reverse.
    EXPECT_EQ(DbError(handle_, handle_, &errorClass, &number, buffer, &length), -6);
    // Ended last, because the queue entries live in this pool.
    MEMTERM(statement.pool);
}

TEST_F(EntryPointsTest, StaleAndNullHandlesAreRefused) {
    ASSERT_EQ(Connect(nullptr), 0);
    const DBHANDLE closed = handle_;
    EXPECT_EQ(DbClose(closed), 0);
    handle_ = 0;
    char buffer[16];
    int16_t length = sizeof buffer;
    int16_t errorClass = 0;
    int32_t number = 0;
    // Zero, a handle that was valid until just now, and two numbers this test was never given.
    const DBHANDLE refused[] = {0, closed, 0xFFFF, 123456789};
    for (DBHANDLE handle : refused) {
        SCOPED_TRACE(handle);
        EXPECT_EQ(DbClose(handle), -6);
        EXPECT_EQ(DbError(handle, 0, &errorClass, &number, buffer, &length), -6);
    }
}

// Unlike DbError, DbGetInfo adds no terminator: a length of 5 takes all of DBASE, and 3 gives DBA.
// Types 7 and 0 succeed with length 0. Handle 0 is accepted, so these answers need no connection.
TEST_F(EntryPointsTest, DbGetInfoWritesAtMostTheCallersLength) {
    struct Case {
        int16_t infoType;
        int16_t length;
        const char* written;
    };

    const Case cases[] = {
        {1, 10, "DBASE"}, {1, 5, "DBASE"}, {1, 3, "DBA"}, {1, 0, ""},  {1, -4, ""},
        {21, 10, "FTNY"}, {21, 2, "FT"},   {7, 10, ""},   {0, 10, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.infoType) + " length " + std::to_string(c.length));
        char buffer[16];
        std::memset(buffer, '#', sizeof buffer);
        int16_t length = c.length;
        EXPECT_EQ(DbGetInfo(0, c.infoType, buffer, &length), 0);
        const size_t count = std::strlen(c.written);
        EXPECT_EQ(length, static_cast<int16_t>(count));
        EXPECT_EQ(std::string(buffer, count), c.written);
        for (size_t index = count; index < sizeof buffer; ++index) {
            ASSERT_EQ(buffer[index], '#') << "no terminator, nothing beyond";
        }
    }
}

// For capability 12 the item selects one answer. For 2, 3 and 9 it is a mask, with 0 asking for
// the whole word: 0x003F masked with 0x0F0 gives 0x30, and 0x8009 masked with 6 gives 0.
// Capabilities 1 and 4 answer 0.
TEST_F(EntryPointsTest, CapabilityTable) {
    struct Case {
        int16_t capability;
        uint32_t item;
        uint32_t answer;
    };

    const Case cases[] = {
        {12, 1, '\''},  {12, 2, '"'},    {12, 3, '.'},   {12, 4, '`'},        {12, 5, '{'},
        {12, 6, '}'},   {12, 7, 1},      {12, 8, 1},     {12, 9, 0},          {12, 10, 1},
        {12, 11, 1},    {12, 12, 1},     {12, 13, 0},    {12, 15, 10},        {12, 26, 0x00050001},
        {12, 0, 0},     {2, 0, 0x8009},  {2, 1, 1},      {2, 0x8000, 0x8000}, {2, 6, 0},
        {3, 0, 0x0080}, {3, 0xFF, 0x80}, {9, 0, 0x003F}, {9, 0x0F0, 0x30},    {1, 0, 0},
        {4, 26, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capability) + "/" + std::to_string(c.item));
        EXPECT_EQ(DbGetCapability(c.capability, c.item), c.answer);
    }
}

}  // namespace
}  // namespace krdbf
