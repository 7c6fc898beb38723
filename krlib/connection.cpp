// krConnect, krDisconnect and krSetDB: finding, loading and binding the driver.
#include "krlib/connection.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "krlib/application_table.h"
#include "krlib/connect_string.h"
#include "krlib/driver_table.h"
#include "krlib/fault_injection.h"
#include "krlib/guard.h"
#include "krlib/handle_table.h"
#include "krlib/messages.h"
#include "krutil.h"
#include "platform/codepage.h"
#include "platform/module.h"
#include "platform/profile.h"
#include "platform/ui.h"

namespace krlib {

namespace {

constexpr int16_t kWrongKind = -101;
constexpr int16_t kNullHandle = -6;
constexpr size_t kProfileValueSize = kMaxTokenLength + 1;

// Any address inside KRLIB, so that the module search can start in KRLIB's own folder.
const char kLoaderAnchor = 0;

bool Connected(int16_t result) {
    return result == 0 || result == 1;
}

// The driver's library name: the LOGN= key looked up in KRX.INI, else the DRV= value; none
// records 4109. Raises 2700/2703 from the token scan.
std::optional<std::string> DriverName(int entry, const std::string& text) {
    if (const auto logon = FindItem(text, "LOGN=")) {
        const std::string key = ScanToken(text, *logon);
        char value[kProfileValueSize];
        platform::GetPrivateProfileString("SQLCONNECT", key.c_str(), "", value, sizeof value,
                                          "KRX.INI");
        return std::string(value);
    }
    if (const auto driver = FindItem(text, "DRV=")) {
        return ScanToken(text, *driver);
    }
    RecordError(entry, kMsgNoDriverName);
    return std::nullopt;
}

// Loads the driver file and checks its interface version; null when it is missing, cannot
// be loaded, lacks DBGETCAPABILITY or answers another version.
std::unique_ptr<platform::Module> LoadChecked(const std::string& libraryName) {
    const std::string path = platform::FindModule(libraryName.c_str(), &kLoaderAnchor);
    if (path.empty()) {
        return nullptr;
    }
    std::unique_ptr<platform::Module> module = platform::Module::Load(path);
    if (!module) {
        return nullptr;
    }
    const auto getCapability = module->Symbol<decltype(&DBGETCAPABILITY)>("DBGETCAPABILITY");
    if (getCapability == nullptr) {
        return nullptr;
    }
    // Asked before there is a connection: the driver reads no handle here.
    const uint32_t version = getCapability(0, kVersionCapability, kVersionItem);
    if ((version >> 16) != 5 || (version & 0xFFFF) < 1) {
        return nullptr;
    }
    return module;
}

// What one krConnect has taken so far: the task's hold on its entry (taken by Connect before
// the attempt starts), the connection handle, the driver slot and the driver table entry.
// Unless the connection is made (Keep), the destructor gives all of it back on every way out
// (a refusal, the driver's error, a raise, running out of memory): the driver entry first,
// then the slot (with a mailbox it still holds), the handle and the hold.
class PendingConnect {
public:
    explicit PendingConnect(int entry) : entry_(entry) {}

    ~PendingConnect() {
        if (kept_) {
            return;
        }
        if (driver_ >= 0) {
            ReleaseDriver(driver_);
        }
        ClearSlot(slot_);
        if (handle_ != 0) {
            (void)FreeHandle(handle_);
        }
        ReleaseApplication(entry_);
    }

    PendingConnect(const PendingConnect&) = delete;
    PendingConnect& operator=(const PendingConnect&) = delete;

    int entry() const { return entry_; }

    KRHANDLE handle() const { return handle_; }

    int slot() const { return slot_; }

    // The connection handle; false when all are in use.
    bool TakeHandle() {
        handle_ = AllocHandle(entry_, kKindConnection);
        return handle_ != 0;
    }

    // A reserved driver slot; false when none is free.
    bool TakeDriverSlot() {
        slot_ = TakeSlot();
        return slot_ != 0;
    }

    // A reserved driver table entry (its number, or -1 when all are taken).
    int TakeDriver() {
        driver_ = ReserveDriver();
        return driver_;
    }

    // The connection is made: from now on krDisconnect gives everything back.
    void Keep() { kept_ = true; }

private:
    int entry_;
    KRHANDLE handle_ = 0;
    int slot_ = 0;
    int driver_ = -1;
    bool kept_ = false;
};

// bindDriver: reserves the driver table entry for the slot's connection, loads the driver and
// calls DBCONNECT. 0 or 1 connected (slot bound, the driver entry loaded); 4100, 4107, 4109
// (recorded) or the driver's refusal. What it took is given back by pending.
int16_t BindDriver(PendingConnect& pending, int16_t mode, const std::string& text) {
    const int entry = pending.entry();
    const int driver = pending.TakeDriver();
    if (driver < 0) {
        return kMsgTooManyHandles;
    }
    const std::optional<std::string> name = DriverName(entry, text);
    if (!name) {
        return kMsgNoDriverName;
    }
    std::string libraryName = *name;
    // The name chooses a library from the search folders; it may not point elsewhere.
    if (libraryName.find_first_of("/\\") != std::string::npos) {
        RecordError(entry, kMsgDriverNotLoadable);
        return kMsgDriverNotLoadable;
    }
    platform::AnsiUpper(libraryName.data());
    libraryName += ".DLL";

    std::unique_ptr<platform::Module> module = LoadChecked(libraryName);
    if (!module && libraryName.size() >= 2 && libraryName[1] != 'L') {
        libraryName[1] = 'L';
        module = LoadChecked(libraryName);
    }
    if (!module) {
        RecordError(entry, kMsgDriverNotLoadable);
        return kMsgDriverNotLoadable;
    }

    const std::string handedOver = mode == 2 ? StripClientItems(text) : text;
    const auto connect = module->Symbol<decltype(&DBCONNECT)>("DBCONNECT");
    if (connect == nullptr) {
        RecordError(entry, kMsgDriverNotLoadable);
        return kMsgDriverNotLoadable;
    }
    DriverSlot& target = Slot(pending.slot());
    int16_t unused = 0;
    int16_t result = connect(target.mailbox.get(), mode, handedOver.c_str(), -1, 0, &unused);
    if (Connected(result) && target.mailbox->connection == 0) {
        // A driver that claims success without a handle cannot be used: its slot would
        // read as free.
        result = kNullHandle;
    }
    if (!Connected(result)) {
        return result;
    }
    DriverEntry& bound = Driver(driver);
    bound.module = std::move(module);
    bound.state = DriverState::Loaded;
    target.driver = static_cast<int16_t>(driver);
    target.driverHandle = target.mailbox->connection;
    if (target.mailbox->message != nullptr) {
        MEMFREE(nullptr, target.mailbox->message);
    }
    target.mailbox.reset();
    BindProcs(bound);
    return result;
}

// The attempt of krConnect after Connect has held the entry: 0 with the error recorded, and
// everything taken given back, when the connection cannot be made.
KRHANDLE ConnectInEntry(int entry, const std::string& text) {
    PendingConnect pending(entry);
    if (!pending.TakeHandle()) {
        RecordError(entry, kMsgTooManyHandles);
        return 0;
    }
    if (!pending.TakeDriverSlot()) {
        RecordError(entry, kMsgTooManyHandles);
        return 0;
    }
    const KRHANDLE handle = pending.handle();
    const int slot = pending.slot();
    if (!AllocationFails(AllocationSite::Mailbox)) {
        Slot(slot).mailbox.reset(new (std::nothrow) KrMailbox{});
    }
    if (!Slot(slot).mailbox) {
        RecordError(entry, kOutOfMemory);
        return 0;
    }
    // Owner for any dialog the driver shows while it connects.
    Slot(slot).mailbox->activeWindow = platform::CurrentUiHost().ActiveWindow();
    Handle(handle).driverSlot = static_cast<int16_t>(slot);
    const int16_t mode = text.find("DLG=1") != std::string::npos ? 2 : 1;

    int16_t result;
    try {
        result = BindDriver(pending, mode, text);
    } catch (const KrError& error) {
        RecordError(entry, error.code, ComposeMessage(error.code, error.text).c_str());
        return 0;
    } catch (const std::bad_alloc&) {
        // Out of memory on the way (names, paths): given back as after any other failure.
        RecordError(entry, kOutOfMemory);
        return 0;
    }

    if (!Connected(result)) {
        if (result == 3) {
            CollectDriverErrors(entry, 3, slot, 0);
        } else {
            RecordError(entry, result);
        }
        return 0;
    }
    const DriverProcs& procs = SlotProcs(slot);
    const DBHANDLE connection = Slot(slot).driverHandle;
    // Option 0x4032 only tells the driver that the client has bound it; a driver without
    // DBSETOPTION has nothing to learn from it.
    const int16_t option = procs.setOption != nullptr
                               ? procs.setOption(connection, 0, kOptionAfterConnect, 0)
                               : int16_t{0};
    if (option == 0) {
        if (procs.getCapability(connection, 2, 1) != 0) {
            Handle(handle).kind |= kKindPrepares;
        }
        pending.Keep();
        return handle;
    }
    if (option == kMsgDriverNotLoadable || option == kMsgDriverVersion ||
        option == kMsgNoDriverName) {
        RecordError(entry, option);
    } else {
        CollectDriverErrors(entry, option, slot, 0);
    }
    if (const auto close =
            Driver(Slot(slot).driver).module->Symbol<decltype(&DBCLOSE)>("DBCLOSE")) {
        close(connection);
    }
    return 0;
}

}  // namespace

KRHANDLE Connect(const char* connectString) {
    const TaskCall call = TaskCall::ForTask(true);
    if (!call.ok()) {
        return 0;
    }
    const int entry = call.entry();
    const std::string text = connectString != nullptr ? connectString : "";
    if (text.size() > kMaxConnectLength) {
        // Refused before anything is loaded. The string may carry a password, so neither the
        // message nor the trace repeats it.
        RecordError(entry, kMsgBadConnectString);
        call.TraceReturn("krConnect returns (%i)", 0, "krConnect");
        return 0;
    }
    HoldApplication(entry);
    // The trace is a plain file: a password in the string must not end up there.
    call.TraceCall("krConnect (%s)", MaskSecrets(text).c_str());
    const KRHANDLE handle = ConnectInEntry(entry, text);
    call.TraceReturn("krConnect returns (%i)", static_cast<int>(handle),
                     handle == 0 ? "krConnect" : nullptr);
    return handle;
}

int16_t Disconnect(KRHANDLE connection) {
    const TaskCall call = TaskCall::ForHandle(connection, kKindConnection);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    const int entry = call.entry();
    call.TraceCall("krDisconnect (%i)", static_cast<int>(connection));
    HandleRecord& record = Handle(connection);
    if ((record.state & kStateTransaction) != 0) {
        // Nothing is closed: the application ends its transaction first.
        RecordError(entry, kMsgTransactionActive);
        return kMsgTransactionActive;
    }
    const int slot = record.driverSlot;
    const int driver = Slot(slot).driver;
    int16_t result = 0;
    if (const auto close = Driver(driver).module->Symbol<decltype(&DBCLOSE)>("DBCLOSE")) {
        result = close(Slot(slot).driverHandle);
    }
    if (result != 0) {
        CollectDriverErrors(entry, result, slot, 0);
    }
    ReleaseDriver(driver);
    ClearSlot(slot);
    // The driver ended the statements in DBCLOSE; their records go with the connection.
    for (KRHANDLE statement = 1; statement <= kHandleCount; ++statement) {
        const HandleRecord& other = Handle(statement);
        if ((other.kind & kKindInUse) != 0 && (other.kind & kKindStatement) != 0 &&
            other.connection == connection) {
            ClearSlot(other.driverSlot);
            FreeHandle(statement, true);  // its driver is gone: never left in use
        }
    }
    // The task's count of open connections follows the handle, whatever DBCLOSE said, so that
    // the entry can be reused once the task has closed everything.
    if (FreeHandle(connection)) {
        ReleaseApplication(entry);
    }
    call.TraceReturn("krDisconnect returns (%i)", static_cast<int>(result),
                     result != 0 ? "krDisconnect" : nullptr);
    return result;
}

int16_t SetDatabase(KRHANDLE connection, const char* database) {
    const TaskCall call = TaskCall::ForHandle(connection, kKindConnection);
    if (!call.ok()) {
        return TaskCall::Refused();
    }
    const char* name = database != nullptr ? database : "";
    call.TraceCall("krSetDB (%i, %s)", static_cast<int>(connection), name);
    const int slot = Handle(connection).driverSlot;
    const DriverProcs& procs = SlotProcs(slot);
    // DBCONTEXT is optional: without it the call answers -101, reported like any failed
    // driver call (so the native number of an earlier message does not linger).
    const int16_t result = procs.context == nullptr
                               ? kWrongKind
                               : procs.context(Slot(slot).driverHandle, name, -1, 0, 0);
    if (result != 0) {
        CollectDriverErrors(call.entry(), result, slot, 0);
    }
    call.TraceReturn("krSetDB returns (%i)", static_cast<int>(result),
                     result != 0 ? "krSetDB" : nullptr);
    return result;
}

void ResetStateForTesting() {
    ResetHandleTableForTesting();
    ResetDriversForTesting();
    ResetApplicationTableForTesting();
}

}  // namespace krlib
