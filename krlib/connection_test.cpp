// krConnect, krDisconnect and krSetDB against the scripted test drivers of the build's
// library folder (found through PATH, as a user's drivers would be).
#include "krlib/connection.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "krlib/application_table.h"
#include "krlib/driver_table.h"
#include "krlib/fault_injection.h"
#include "krlib/handle_table.h"
#include "krlib/messages.h"
#include "krutil.h"
#include "platform/module.h"
#include "platform/task.h"
#include "tests/support/windows_folder.h"

namespace krlib {
namespace {

// The task the fixture runs as. InvalidHandlesGiveTheRecordedCode uses the next number for a
// second task, so that one must stay free.
constexpr platform::TaskId kTask = 43000;

// KR_LIB_DIR, else the library folder beside the test program's folder (build/bin ->
// build/lib).
std::string LibraryDir() {
    if (const char* dir = std::getenv("KR_LIB_DIR")) {
        return dir;
    }
    // Two steps up from the program file: build/bin/program gives build/bin, then build, to which
    // "lib" is added.
    const std::filesystem::path program = platform::ExecutableName();
    return (program.parent_path().parent_path() / "lib").string();
}

// A test driver kept loaded by the test, so that its call counts outlive KRLIB's unloads.
class HeldDriver {
public:
    // Loads by full path, without KRLIB's own module search. A failed load leaves module_ null,
    // and Calls and Get dereference it, so a test checks loaded() first.
    explicit HeldDriver(const char* name)
        : module_(platform::Module::Load(LibraryDir() + "/lib" + name + ".so")) {}

    bool loaded() const { return module_ != nullptr; }

    // The driver counts by entry point for as long as it stays loaded. Tests therefore take a
    // count beforehand and compare the difference, not an absolute number.
    int32_t Calls(const char* entryPoint) const {
        return module_->Symbol<int32_t (*)(const char*)>("TDRV_CALLCOUNT")(entryPoint);
    }

    // Fn must match the exported function's real signature, as nothing checks it here. With void*
    // it gives the bare address for comparisons.
    template <class Fn>
    Fn Get(const char* name) const {
        return module_->Symbol<Fn>(name);
    }

private:
    std::unique_ptr<platform::Module> module_;
};

// Starts at 1 because slot 0 stands for "no slot", so an empty table gives kSlotCount - 1. A slot
// counts as free while its driverHandle is 0.
int FreeSlots() {
    int free = 0;
    for (int slot = 1; slot < kSlotCount; ++slot) {
        free += Slot(slot).driverHandle == 0 ? 1 : 0;
    }
    return free;
}

// Driver entries are numbered from 0, with -1 for none, so an empty table gives the full
// kDriverCount.
int FreeDrivers() {
    int free = 0;
    for (int number = 0; number < kDriverCount; ++number) {
        free += Driver(number).state == DriverState::Free ? 1 : 0;
    }
    return free;
}

// Handles run from 1 up to and including kHandleCount; 0 is what Connect answers on failure.
int HandlesInUse() {
    int used = 0;
    for (KRHANDLE handle = 1; handle <= kHandleCount; ++handle) {
        used += (Handle(handle).kind & kKindInUse) != 0 ? 1 : 0;
    }
    return used;
}

std::string Message(uint16_t code) {
    char text[512];
    LoadMessage(code, text, sizeof text);
    return text;
}

// The search path and the profile are set up once for the suite, while KRLIB's tables are cleared
// before and after each test. The fixture keeps tdrv51 loaded during a test, so its counters
// survive KRLIB unloading the driver after a disconnect.
class ConnectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* path = std::getenv("PATH");
        // The test drivers' folder goes first so that it is searched before the rest. Without a
        // PATH no colon is added, since an empty element would mean the current folder.
        const std::string searched =
            LibraryDir() + (path != nullptr ? std::string(":") + path : "");
        setenv("PATH", searched.c_str(), 1);
        windows_.emplace();
        // Maps the logon name Sales to tdrv51 for connection strings with LOGN=, which DriverName
        // looks up in this section.
        windows_->WriteFile("[SQLCONNECT]\r\nSales=tdrv51\r\n", "KRX.INI");
    }

    static void TearDownTestSuite() { windows_.reset(); }

    void SetUp() override {
        ResetStateForTesting();
        // A failure here skips the test body, which would otherwise call through a null module;
        // TearDown still runs.
        ASSERT_TRUE(driver51_.loaded()) << "test drivers missing in " << LibraryDir();
    }

    void TearDown() override { ResetStateForTesting(); }

    // The state after a failed connect: nothing kept.
    void ExpectNothingHeld() {
        EXPECT_EQ(HandlesInUse(), 0);
        EXPECT_EQ(FreeSlots(), kSlotCount - 1);
        EXPECT_EQ(FreeDrivers(), kDriverCount);
        // Looks the entry up without creating one. The entry outlives a refused connect, and its
        // count of open connections must be back at 0.
        const int entry = FindApplication(false);
        // Ends this helper, not the test that called it.
        ASSERT_NE(entry, 0);
        EXPECT_EQ(Application(entry).openConnections, 0);
    }

    // The code left by the caller's last KRLIB call, so it has to be read before another call
    // replaces it.
    int16_t Err() const { return Application(CallerEntry()).lastError; }

    std::string Text() const {
        // The text is null while no message is held; that reads as "" here.
        const char* text = Application(CallerEntry()).messageText.get();
        return text != nullptr ? text : "";
    }

    // Static because SetUpTestSuite is, and optional so that the folder is made there and not
    // during static initialization.
    static std::optional<kr_test::ScopedWindowsFolder> windows_;
    platform::ScopedTask task_{kTask};
    HeldDriver driver51_{"tdrv51"};
};

std::optional<kr_test::ScopedWindowsFolder> ConnectionTest::windows_;

TEST_F(ConnectionTest, ConnectGoesTheWholeWay) {
    const int32_t connects = driver51_.Calls("DBCONNECT");
    const int32_t options = driver51_.Calls("DBSETOPTION");
    const KRHANDLE handle = Connect("DRV=tdrv51;CHARSET=ANSI");
    ASSERT_NE(handle, 0) << Err() << " " << Text();
    EXPECT_EQ(Err(), 0);
    const HandleRecord& record = Handle(handle);
    // kKindPrepares is added by ConnectInEntry because this driver answers the capability query
    // (2, 1) with something other than 0.
    EXPECT_EQ(record.kind, kKindInUse | kKindConnection | kKindPrepares);
    const DriverSlot& slot = Slot(record.driverSlot);
    EXPECT_GE(slot.driverHandle, 1000u);
    // BindDriver copies the connection out of the mailbox into the slot and then drops the
    // mailbox.
    EXPECT_FALSE(slot.mailbox);
    const DriverEntry& driver = Driver(slot.driver);
    EXPECT_EQ(driver.state, DriverState::Loaded);
    // Each entry point is bound to its own name.
    const auto address = [&](const char* name) { return driver51_.Get<void*>(name); };
    // The addresses can agree because KRLIB and the test use one loaded image of the library, not
    // two copies.
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.getCapability), address("DBGETCAPABILITY"));
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.context), address("DBCONTEXT"));
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.getInfo), address("DBGETINFO"));
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.error), address("DBERROR"));
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.setOption), address("DBSETOPTION"));
    EXPECT_EQ(reinterpret_cast<void*>(driver.procs.getOption), address("DBGETOPTION"));
    // Two null pointers would also have compared equal above; this rules that out for DBGETOPTION.
    EXPECT_NE(address("DBGETOPTION"), nullptr);
    EXPECT_EQ(driver.procs.prepare, nullptr);  // not exported by the test driver
    EXPECT_EQ(driver.procs.transact, nullptr);
    EXPECT_EQ(driver51_.Calls("DBCONNECT"), connects + 1);
    EXPECT_EQ(driver51_.Calls("DBSETOPTION"), options + 1);
    EXPECT_EQ(driver51_.Get<int32_t (*)()>("TDRV_LASTOPTION")(), kOptionAfterConnect);
    EXPECT_EQ(driver51_.Get<int32_t (*)()>("TDRV_LASTCAPABILITYCONNECTION")(), 0);
    EXPECT_EQ(driver51_.Get<int16_t (*)()>("TDRV_LASTMODE")(), 1);
    // Without "DLG=1" the mode is 1 and the driver gets the string unchanged, its DRV= item
    // included.
    EXPECT_STREQ(driver51_.Get<const char* (*)()>("TDRV_LASTCONNECT")(), "DRV=tdrv51;CHARSET=ANSI");
    EXPECT_EQ(Application(record.owner).openConnections, 1);
    EXPECT_EQ(Disconnect(handle), 0);
    ExpectNothingHeld();
}

// A driver exporting all 23 entry points has each bound under its own name.
TEST_F(ConnectionTest, EveryEntryPointIsBoundByItsName) {
    HeldDriver full("tdrvfull");
    ASSERT_TRUE(full.loaded());
    const KRHANDLE handle = Connect("DRV=tdrvfull");
    ASSERT_NE(handle, 0) << Err();
    const DriverProcs& procs = Driver(Slot(Handle(handle).driverSlot).driver).procs;
    // The entry points have different function types; as void* they fit into one table.
    const auto bound = [](auto proc) { return reinterpret_cast<void*>(proc); };

    struct Case {
        const char* name;
        void* bound;
    };

    const Case cases[] = {
        {"DBGETCAPABILITY", bound(procs.getCapability)},
        {"DBGETTYPEINFO", bound(procs.getTypeInfo)},
        {"DBCONTEXT", bound(procs.context)},
        {"DBGETINFO", bound(procs.getInfo)},
        {"DBPREPARE", bound(procs.prepare)},
        {"DBNUMPARAMS", bound(procs.numParams)},
        {"DBSETPARAM", bound(procs.setParam)},
        {"DBEXECUTE", bound(procs.execute)},
        {"DBEXECIMMEDIATE", bound(procs.execImmediate)},
        {"DBNUMCOLS", bound(procs.numCols)},
        {"DBDESCRIBECOL", bound(procs.describeCol)},
        {"DBBINDCOL", bound(procs.bindCol)},
        {"DBFETCH", bound(procs.fetch)},
        {"DBGETDATA", bound(procs.getData)},
        {"DBCOUNT", bound(procs.count)},
        {"DBENDSTMT", bound(procs.endStmt)},
        {"DBTRANSACT", bound(procs.transact)},
        {"DBDATABASES", bound(procs.databases)},
        {"DBTABLES", bound(procs.tables)},
        {"DBCOLUMNS", bound(procs.columns)},
        {"DBERROR", bound(procs.error)},
        {"DBSETOPTION", bound(procs.setOption)},
        {"DBGETOPTION", bound(procs.getOption)},
    };
    // Keeps this table as long as kDriverProcNames: a name added there stops the build until it
    // has a case here.
    static_assert(std::size(cases) == std::size(kDriverProcNames));
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // The order has to agree as well, not just the count.
        EXPECT_STREQ(kDriverProcNames[index], c.name);
        // Checked on its own because a missing export and an unbound pointer would both be null
        // and pass the comparison below.
        EXPECT_NE(c.bound, nullptr);
        EXPECT_EQ(c.bound, full.Get<void*>(c.name));
    }
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, APromptingDriverGetsTheStringWithoutTheClientItems) {
    const KRHANDLE handle = Connect("DRV=tdrv51;DLG=1;CHARSET=ANSI");
    ASSERT_NE(handle, 0);
    EXPECT_EQ(driver51_.Get<int16_t (*)()>("TDRV_LASTMODE")(), 2);
    // Mode 2 makes BindDriver run StripClientItems, which takes out "DLG=1;" and "DRV=tdrv51;" and
    // leaves the rest.
    EXPECT_STREQ(driver51_.Get<const char* (*)()>("TDRV_LASTCONNECT")(), "CHARSET=ANSI");
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, RefusedDriversLeaveNothingBehind) {
    struct Case {
        const char* text;
        int16_t code;
    };

    const std::string longest(79, 'Q');
    // A named string, because the table keeps just the pointer from c_str() and a temporary would
    // be gone before the loop.
    const std::string seventyNine = "DRV=" + longest;
    // Lower-case "drv=" is no item at all, hence the missing name. The quoted path gets through
    // the token scan, which allows "/" between quotes, and is refused by BindDriver before the
    // search for a module.
    const Case cases[] = {
        {"drv=tdrv51", kMsgNoDriverName},
        {"", kMsgNoDriverName},
        {"DRV=tdrv50", kMsgDriverNotLoadable},     // version 5.0
        {"DRV=tdrv49", kMsgDriverNotLoadable},     // version 4.9
        {"DRV=tdrvnocap", kMsgDriverNotLoadable},  // no DBGETCAPABILITY
        {"DRV=nosuch", kMsgDriverNotLoadable},
        {"DRV='../lib/libtdrv51'", kMsgDriverNotLoadable},  // never a path
        {"LOGN=Missing", kMsgDriverNotLoadable},            // empty name: just ".DLL"
        {seventyNine.c_str(), kMsgDriverNotLoadable},       // 79 characters fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Connect(c.text), 0);
        EXPECT_EQ(Err(), c.code);
        // The plain message of the code, with nothing from the connection string added.
        EXPECT_EQ(Text(), Message(static_cast<uint16_t>(c.code)));
        ExpectNothingHeld();
    }
}

TEST_F(ConnectionTest, TheLRetryTriesTheSecondNameOnce) {
    HeldDriver driver50("tdrv50");
    HeldDriver retry("tlrv51");
    ASSERT_TRUE(driver50.loaded() && retry.loaded());

    // TQRV51 does not exist; TLRV51 does.
    const KRHANDLE handle = Connect("DRV=TQRV51");
    // BindDriver tries TQRV51.DLL first, then puts "L" in place of the second letter and finds
    // TLRV51.DLL.
    ASSERT_NE(handle, 0) << Err();
    EXPECT_EQ(Disconnect(handle), 0);

    const int32_t asked50 = driver50.Calls("DBGETCAPABILITY");
    EXPECT_EQ(Connect("DRV=tdrv50"), 0);
    // Version 5.0 fails the test for a low word of at least 1. The retry then looks for
    // TLRV50.DLL, another name, so this driver is asked just once.
    EXPECT_EQ(driver50.Calls("DBGETCAPABILITY"), asked50 + 1);

    // A name with L as its second letter is not retried under the same name.
    retry.Get<void (*)(uint32_t)>("TDRV_SETVERSION")(0x00040009u);
    const int32_t asked = retry.Calls("DBGETCAPABILITY");
    EXPECT_EQ(Connect("DRV=tlrv51"), 0);
    EXPECT_EQ(Err(), kMsgDriverNotLoadable);
    EXPECT_EQ(retry.Calls("DBGETCAPABILITY"), asked + 1);
    // Back to 5.1, the lowest version LoadChecked accepts, so that the changed answer does not
    // outlast this test.
    retry.Get<void (*)(uint32_t)>("TDRV_SETVERSION")(0x00050001u);
}

TEST_F(ConnectionTest, LogonKeyNamesTheDriverInTheProfile) {
    // DriverName looks for LOGN= before DRV=. Had the DRV= value been used, the connect would have
    // failed, as there is no driver nosuch.
    const KRHANDLE handle = Connect("LOGN=Sales;DRV=nosuch");
    ASSERT_NE(handle, 0) << Err() << " " << Text();
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, RefusalDetailsComeFromTheMailbox) {
    EXPECT_EQ(Connect("DRV=tdrvrefuse"), 0);
    EXPECT_EQ(Err(), 7);
    // The native number comes with the driver's message. ConnectInEntry collects messages for a
    // DBCONNECT result of 3 and records other refusals as the bare result.
    EXPECT_EQ(Application(CallerEntry()).lastDbError, 4711);
    EXPECT_EQ(Text(), "Anmeldung f\xfcr Benutzer abgelehnt");
    ExpectNothingHeld();
}

TEST_F(ConnectionTest, LongConnectStringsAreRefusedUnread) {
    const int32_t connects = driver51_.Calls("DBCONNECT");
    const std::string secret = "DRV=tdrv51;PWD=geheim;";
    // Padded to 512 characters, one above kMaxConnectLength.
    const std::string tooLong = secret + std::string(512 - secret.size(), 'x');
    EXPECT_EQ(Connect(tooLong.c_str()), 0);
    EXPECT_EQ(Err(), kMsgBadConnectString);
    EXPECT_EQ(Text(), Message(kMsgBadConnectString));  // the string is not echoed
    // The driver was not called: the length is tested before the entry is held and before a handle
    // or slot is taken.
    EXPECT_EQ(driver51_.Calls("DBCONNECT"), connects);
    ExpectNothingHeld();

    // 511 characters are still accepted. The padding does not count towards the 79 of the driver
    // name, whose scan ends at the first ";".
    const std::string longest = secret + std::string(511 - secret.size(), 'x');
    const KRHANDLE handle = Connect(longest.c_str());
    ASSERT_NE(handle, 0);
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, AnEightiethCharacterInANameRecords2700) {
    const std::string token(80, 'N');
    // Both values go through ScanToken. The raise comes when handle, slot and driver entry are
    // already taken, so the check for nothing held covers PendingConnect's clean-up during
    // unwinding.
    for (const char* key : {"DRV=", "LOGN="}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(Connect((key + token).c_str()), 0);
        EXPECT_EQ(Err(), kMsgTokenTooLong);
        // The message is followed by the 79 characters that did fit.
        EXPECT_EQ(Text(), Message(kMsgTokenTooLong) + token.substr(0, 79));
        ExpectNothingHeld();
    }
}

TEST_F(ConnectionTest, NoMemoryForTheMailboxFreesTheSlot) {
    // The mailbox is allocated after the handle and the slot and before the driver entry, so two
    // of the three have to be given back.
    FailAllocations(AllocationSite::Mailbox, 1);
    EXPECT_EQ(Connect("DRV=tdrv51"), 0);
    EXPECT_EQ(Err(), kOutOfMemory);
    ExpectNothingHeld();
}

TEST_F(ConnectionTest, AFailedOptionCallTakesTheConnectionDown) {
    const auto setOption = driver51_.Get<void (*)(int16_t)>("TDRV_SETOPTIONRESULT");
    const auto queue = driver51_.Get<void (*)(int16_t, int32_t, const char*)>("TDRV_QUEUE");

    struct Case {
        int16_t option;
        int16_t code;
        const char* text;
    };

    const std::string versionText = Message(kMsgDriverVersion);
    // kMsgDriverVersion is one of the three results that are recorded as they are. With 3 the
    // driver's messages are collected instead, and the recorded code is the message's own 4.
    const Case cases[] = {
        {kMsgDriverVersion, kMsgDriverVersion, versionText.c_str()},
        {3, 4, "nicht erlaubt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        setOption(c.option);
        // Queued in both cases but fetched just in the second; the line end is gone from the text
        // that is recorded.
        queue(4, 9, "nicht erlaubt\r\n");
        const int32_t closes = driver51_.Calls("DBCLOSE");
        EXPECT_EQ(Connect("DRV=tdrv51"), 0);
        EXPECT_EQ(Err(), c.code);
        EXPECT_EQ(Text(), c.text);
        // DBCONNECT had succeeded by then, so the driver's connection must be closed before the
        // driver is released.
        EXPECT_EQ(driver51_.Calls("DBCLOSE"), closes + 1);
        ExpectNothingHeld();
        setOption(0);
        // Drain what the first case left queued.
        const KRHANDLE handle = Connect("DRV=tdrv51");
        // A failing SetDatabase makes KRLIB collect the waiting message, which would otherwise
        // turn up in a later case. The option result had to be 0 again for this connect to work.
        driver51_.Get<void (*)(int16_t)>("TDRV_SETCONTEXTRESULT")(3);
        SetDatabase(handle, "x");
        driver51_.Get<void (*)(int16_t)>("TDRV_SETCONTEXTRESULT")(0);
        Disconnect(handle);
    }
}

TEST_F(ConnectionTest, AFailedCloseStillReleasesTheEntry) {
    const auto setClose = driver51_.Get<void (*)(int16_t)>("TDRV_SETCLOSERESULT");
    const auto queue = driver51_.Get<void (*)(int16_t, int32_t, const char*)>("TDRV_QUEUE");
    const KRHANDLE handle = Connect("DRV=tdrv51");
    ASSERT_NE(handle, 0);
    // Kept in a variable so that the same entry can be looked at after the disconnect has released
    // it.
    const int entry = CallerEntry();
    setClose(3);
    queue(4, 1234, "Arbeitsdatei nicht gel\xf6scht\r\n");
    EXPECT_EQ(Disconnect(handle), 3);
    setClose(0);
    // Disconnect returns the driver's result 3, while the entry holds the code of the collected
    // message, 4.
    EXPECT_EQ(Err(), 4);
    EXPECT_EQ(Application(entry).lastDbError, 1234);
    EXPECT_EQ(Text(), "Arbeitsdatei nicht gel\xf6scht");
    EXPECT_EQ(Application(entry).openConnections, 0);
    EXPECT_EQ(Application(entry).useAge, kReleasedAge);
    ExpectNothingHeld();
    // The handle was freed despite the failed close, so a second disconnect finds nothing to
    // close.
    EXPECT_EQ(Disconnect(handle), kMsgInvalidHandle);
}

TEST_F(ConnectionTest, DisconnectFreesTheStatementsOfTheConnection) {
    const KRHANDLE connection = Connect("DRV=tdrv51");
    const KRHANDLE other = Connect("DRV=tdrv51");
    ASSERT_NE(connection, 0);
    const int entry = CallerEntry();
    // The statement records are made by hand, without preparing anything in the driver. Disconnect
    // finds them by their kind and their connection field.
    const KRHANDLE statement = AllocHandle(entry, kKindStatement);
    Handle(statement).connection = connection;
    Handle(statement).driverSlot =
        static_cast<int16_t>(TakeStatementSlot(Handle(connection).driverSlot, 55));
    // Belongs to the other connection and gets no slot of its own, which matters for the slot
    // count below.
    const KRHANDLE kept = AllocHandle(entry, kKindStatement);
    Handle(kept).connection = other;
    EXPECT_EQ(Disconnect(connection), 0);
    EXPECT_EQ(CheckHandle(statement, kKindStatement), 0);
    EXPECT_EQ(Err(), kMsgInvalidHandle);
    // CheckHandle gives the owner's entry for a valid handle and 0 for one that is not, as for the
    // freed statement above.
    EXPECT_EQ(CheckHandle(kept, kKindStatement), entry);
    EXPECT_EQ(FreeSlots(), kSlotCount - 2);  // only the other connection's slot
    EXPECT_EQ(Application(entry).openConnections, 1);
    EXPECT_EQ(Disconnect(other), 0);
}

TEST_F(ConnectionTest, AnOpenTransactionKeepsTheConnection) {
    const KRHANDLE handle = Connect("DRV=tdrv51");
    // Set directly, so that the test needs no transaction support in the driver; this one exports
    // no DBTRANSACT.
    Handle(handle).state |= kStateTransaction;
    const int32_t closes = driver51_.Calls("DBCLOSE");
    EXPECT_EQ(Disconnect(handle), kMsgTransactionActive);
    EXPECT_EQ(Err(), kMsgTransactionActive);
    EXPECT_EQ(driver51_.Calls("DBCLOSE"), closes);
    // The refused disconnect left the connection usable.
    EXPECT_EQ(SetDatabase(handle, "x"), 0);
    // Without this the next Disconnect would be refused as well and the connection would stay
    // open.
    Handle(handle).state = 0;
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, SetDatabaseCollectsTheDriverMessages) {
    const KRHANDLE handle = Connect("DRV=tdrvcrlf");
    ASSERT_NE(handle, 0) << Err();
    // The call returns the driver's result 3; code 5, native number 22 and the text come from the
    // collected message.
    EXPECT_EQ(SetDatabase(handle, "DATEN"), 3);
    EXPECT_EQ(Err(), 5);
    EXPECT_EQ(Application(CallerEntry()).lastDbError, 22);
    EXPECT_EQ(Text(), "ab");
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, ADriverWithoutContextGivesMinus101) {
    HeldDriver noContext("tdrvnoctx");
    ASSERT_TRUE(noContext.loaded());
    const KRHANDLE handle = Connect("DRV=tdrvnoctx");
    ASSERT_NE(handle, 0) << Err();
    EXPECT_EQ(Driver(Slot(Handle(handle).driverSlot).driver).procs.context, nullptr);
    const int entry = CallerEntry();
    // An older error is planted first, so that the checks show it replaced and not merely absent.
    RecordError(entry, kMsgBadColumn);
    Application(entry).lastDbError = 3901;  // left by an earlier driver message
    EXPECT_EQ(SetDatabase(handle, "DATEN"), -101);
    // SetDatabase passes -101 on to CollectDriverErrors like a driver's own result, which also
    // clears the old native number.
    EXPECT_EQ(Err(), -101);
    EXPECT_EQ(Application(entry).lastDbError, 0);
    EXPECT_EQ(Text(), "");
    EXPECT_EQ(Disconnect(handle), 0);
}

TEST_F(ConnectionTest, TwoConnectionsToOneDriverHaveTheirOwnEntries) {
    const KRHANDLE first = Connect("DRV=tdrv51");
    const KRHANDLE second = Connect("DRV=tdrv51");
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    // Each connect reserves its own driver entry, even for the same library. Releasing the first
    // must not take away the entry points the second still calls below.
    EXPECT_NE(Slot(Handle(first).driverSlot).driver, Slot(Handle(second).driverSlot).driver);
    EXPECT_EQ(Disconnect(first), 0);
    EXPECT_EQ(SetDatabase(second, "x"), 0);
    EXPECT_EQ(Disconnect(second), 0);
}

TEST_F(ConnectionTest, TheTwentySixthLoadedDriverGives4100) {
    KRHANDLE handles[kDriverCount];
    for (KRHANDLE& handle : handles) {
        handle = Connect("DRV=tdrv51");
        ASSERT_NE(handle, 0) << Err();
    }
    // One connect more than there are driver entries. What it took on the way is given back, so
    // the counts below stay at kDriverCount.
    EXPECT_EQ(Connect("DRV=tdrv51"), 0);
    EXPECT_EQ(Err(), kMsgTooManyHandles);
    EXPECT_EQ(Text(), Message(kMsgTooManyHandles));
    EXPECT_EQ(HandlesInUse(), kDriverCount);
    EXPECT_EQ(Application(CallerEntry()).openConnections, kDriverCount);
    for (const KRHANDLE handle : handles) {
        EXPECT_EQ(Disconnect(handle), 0);
    }
    ExpectNothingHeld();
}

TEST_F(ConnectionTest, InvalidHandlesGiveTheRecordedCode) {
    const KRHANDLE handle = Connect("DRV=tdrv51");
    {
        // Makes another task the caller until the block ends; after that the fixture's task is the
        // caller again and can close its handle.
        platform::ScopedTask other(kTask + 1);
        EXPECT_EQ(Disconnect(handle), kMsgTooManyApplications);  // a task without entry
        FindApplication(true);
        // The second task has an entry now, so the refusal is about the handle itself, which
        // belongs to the first task.
        EXPECT_EQ(Disconnect(handle), kMsgInvalidHandle);
        EXPECT_EQ(SetDatabase(handle, "x"), kMsgInvalidHandle);
    }
    EXPECT_EQ(Disconnect(0), kMsgInvalidHandle);
    EXPECT_EQ(Disconnect(handle), 0);
}

// The task's trace file gets one line on entry and one on return, plus the DB error line
// after a failure.
TEST_F(ConnectionTest, CallsAreTracedInTheTasksFile) {
    // A writable array, because mkdtemp replaces the six X in place with the name it chose.
    char folder[] = "/tmp/KRXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/TRACE.LOG";
    // Creates the entry ahead of the first connect, so that the trace is already open when
    // krConnect is called.
    const int entry = FindApplication(true);
    Application(entry).traceHandle = BEUTRACEOPEN(path.c_str(), 1);
    ASSERT_NE(Application(entry).traceHandle, 0);
    const KRHANDLE handle = Connect("DRV=tdrv51;PWD=geheim");
    // The expected trace spells the handle out as 1, the number given after SetUp has cleared the
    // handle table.
    ASSERT_EQ(handle, 1);
    EXPECT_EQ(SetDatabase(handle, "DATEN"), 0);
    EXPECT_EQ(Disconnect(handle), 0);
    EXPECT_EQ(Connect("DRV=nosuch"), 0);
    // Closed before the file is read below; the handle is then set to 0 so that later calls do not
    // write to a closed trace.
    BEUTRACECLOSE(Application(entry).traceHandle);
    Application(entry).traceHandle = 0;

    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string trace((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // A failed call gets a third line because TraceReturn is given the function's name just then
    // and null after success. The native error is 0 since no driver was reached. The SetDatabase
    // and Disconnect lines show the handle and the arguments as passed.
    EXPECT_EQ(trace,
              "krConnect (DRV=tdrv51;PWD=***)\r\n"
              "krConnect returns (1)\r\n"
              "krSetDB (1, DATEN)\r\n"
              "krSetDB returns (0)\r\n"
              "krDisconnect (1)\r\n"
              "krDisconnect returns (0)\r\n"
              "krConnect (DRV=nosuch)\r\n"
              "krConnect returns (0)\r\n"
              "krConnect DBErr is (0)\r\n");
    // The file goes first, as a folder can be removed only when it is empty.
    std::remove(path.c_str());
    std::remove(folder);
}

}  // namespace
}  // namespace krlib
