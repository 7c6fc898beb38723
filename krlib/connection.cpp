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

// bindDriver: makes the driver table entry for the slot's connection and calls DBCONNECT.
// 0 or 1 connected (slot bound); 4100, 4107, 4109 (recorded) or the driver's refusal.
int16_t BindDriver(int entry, int slot, int16_t mode, const std::string& text) {
    const int driver = ReserveDriver();
    if (driver < 0) {
        return kMsgTooManyHandles;
    }
    try {
        const std::optional<std::string> name = DriverName(entry, text);
        if (!name) {
            ReleaseDriver(driver);
            return kMsgNoDriverName;
        }
        std::string libraryName = *name;
        // The name chooses a library from the search folders; it may not point elsewhere.
        if (libraryName.find_first_of("/\\") != std::string::npos) {
            RecordError(entry, kMsgDriverNotLoadable);
            ReleaseDriver(driver);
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
            ReleaseDriver(driver);
            return kMsgDriverNotLoadable;
        }

        const std::string handedOver = mode == 2 ? StripClientItems(text) : text;
        const auto connect = module->Symbol<decltype(&DBCONNECT)>("DBCONNECT");
        if (connect == nullptr) {
            RecordError(entry, kMsgDriverNotLoadable);
            ReleaseDriver(driver);
            return kMsgDriverNotLoadable;
        }
        DriverSlot& target = Slot(slot);
        int16_t unused = 0;
        int16_t result = connect(target.mailbox.get(), mode, handedOver.c_str(), -1, 0, &unused);
        if (Connected(result) && target.mailbox->connection == 0) {
            // A driver that claims success without a handle cannot be used: its slot would
            // read as free.
            result = kNullHandle;
        }
        if (!Connected(result)) {
            ReleaseDriver(driver);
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
    } catch (...) {
        ReleaseDriver(driver);
        throw;
    }
}

// Everything krConnect took, given back after a failure before the driver connected.
void AbandonConnect(int entry, KRHANDLE handle, int slot) {
    ClearSlot(slot);
    FreeHandle(handle);
    ReleaseApplication(entry);
}

KRHANDLE ConnectInEntry(int entry, const std::string& text) {
    const KRHANDLE handle = AllocHandle(entry, kKindConnection);
    if (handle == 0) {
        RecordError(entry, kMsgTooManyHandles);
        ReleaseApplication(entry);
        return 0;
    }
    const int slot = TakeSlot();
    if (slot == 0) {
        RecordError(entry, kMsgTooManyHandles);
        AbandonConnect(entry, handle, slot);
        return 0;
    }
    if (!AllocationFails(AllocationSite::Mailbox)) {
        Slot(slot).mailbox.reset(new (std::nothrow) KrMailbox{});
    }
    if (!Slot(slot).mailbox) {
        // The slot taken above goes back too, or every such failure would lose one.
        RecordError(entry, kOutOfMemory);
        AbandonConnect(entry, handle, slot);
        return 0;
    }
    // Owner for any dialog the driver shows while it connects.
    Slot(slot).mailbox->activeWindow = platform::CurrentUiHost().ActiveWindow();
    Handle(handle).driverSlot = static_cast<int16_t>(slot);
    const int16_t mode = text.find("DLG=1") != std::string::npos ? 2 : 1;

    int16_t result;
    try {
        result = BindDriver(entry, slot, mode, text);
    } catch (const KrError& error) {
        RecordError(entry, error.code, ComposeMessage(error.code, error.text).c_str());
        AbandonConnect(entry, handle, slot);
        return 0;
    } catch (const std::bad_alloc&) {
        // Out of memory on the way (names, paths): the handle, the slot and the count of
        // open connections go back as after any other failure.
        RecordError(entry, kOutOfMemory);
        AbandonConnect(entry, handle, slot);
        return 0;
    }

    if (Connected(result)) {
        const DriverProcs& procs = SlotProcs(slot);
        const DBHANDLE connection = Slot(slot).driverHandle;
        // Option 0x4032 only tells the driver that the client has bound it; a driver
        // without DBSETOPTION has nothing to learn from it.
        int16_t option = procs.setOption != nullptr
                             ? procs.setOption(connection, 0, kOptionAfterConnect, 0)
                             : int16_t{0};
        if (option == 0) {
            if (procs.getCapability(connection, 2, 1) != 0) {
                Handle(handle).kind |= kKindPrepares;
            }
            return handle;
        }
        if (option == kMsgDriverNotLoadable || option == kMsgDriverVersion ||
            option == kMsgNoDriverName) {
            RecordError(entry, option);
        } else {
            CollectDriverErrors(entry, option, slot, 0);
        }
        const int driver = Slot(slot).driver;
        if (const auto close = Driver(driver).module->Symbol<decltype(&DBCLOSE)>("DBCLOSE")) {
            close(connection);
        }
        ReleaseDriver(driver);
        AbandonConnect(entry, handle, slot);
        return 0;
    }

    if (result == 3) {
        CollectDriverErrors(entry, 3, slot, 0);
    } else {
        RecordError(entry, result);
    }
    AbandonConnect(entry, handle, slot);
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
            FreeHandle(statement);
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
