// Driver table, driver slots and the collection of driver messages.
#include "krlib/driver_table.h"

#include <algorithm>
#include <cstring>

#include "krlib/application_table.h"
#include "krutil.h"

namespace krlib {

// The order is part of the contract with BindProcs, which walks this list in step with the
// procedure fields. A name added or moved here needs the same change there, or later pointers get
// the wrong procedure.
const char* const kDriverProcNames[23] = {
    "DBGETCAPABILITY", "DBGETTYPEINFO", "DBCONTEXT",   "DBGETINFO",       "DBPREPARE",
    "DBNUMPARAMS",     "DBSETPARAM",    "DBEXECUTE",   "DBEXECIMMEDIATE", "DBNUMCOLS",
    "DBDESCRIBECOL",   "DBBINDCOL",     "DBFETCH",     "DBGETDATA",       "DBCOUNT",
    "DBENDSTMT",       "DBTRANSACT",    "DBDATABASES", "DBTABLES",        "DBCOLUMNS",
    "DBERROR",         "DBSETOPTION",   "DBGETOPTION",
};

namespace {

// Indexed by driver number. Slots refer to an entry by this number, so several slots can share one
// loaded driver.
std::array<DriverEntry, kDriverCount> drivers;
// A slot is free while its driverHandle is 0. Index 0 is never handed out, which lets 0 stand for
// "no slot".
std::array<DriverSlot, kSlotCount> slots;

constexpr int16_t kNoMoreMessages = -5;
constexpr int kMaxMessageCalls = 10000;

// Fn is deduced from the field, so the symbol is looked up with exactly that field's function
// type.
template <class Fn>
void BindOne(const platform::Module& module, Fn& target, const char* name) {
    target = module.Symbol<Fn>(name);
}

// One message of a connection still being made, read from its mailbox: the DBERROR rule
// for a slot that has no driver yet.
int16_t ReadMailbox(
    KrMailbox& mailbox, int16_t* kind, int32_t* native, char* buffer, int16_t* length) {
    // A nonzero errorKind marks a message as waiting. It is set to 0 after delivery, so the next
    // call ends the collection.
    if (mailbox.errorKind == 0) {
        return kNoMoreMessages;
    }
    *kind = mailbox.errorKind;
    *native = mailbox.nativeError;
    // On entry *length is the room in the buffer, on return the number of bytes copied. No
    // terminator is written; the caller adds it. A null message still delivers its codes, with
    // length 0.
    size_t count = 0;
    if (mailbox.message != nullptr) {
        count = std::min(std::strlen(mailbox.message), static_cast<size_t>(*length));
        std::memcpy(buffer, mailbox.message, count);
    }
    *length = static_cast<int16_t>(count);
    mailbox.errorKind = 0;
    return 0;
}

}  // namespace

// The number is not checked: it must lie between 0 and kDriverCount - 1.
DriverEntry& Driver(int number) {
    return drivers[static_cast<size_t>(number)];
}

DriverSlot& Slot(int slot) {
    return slots[static_cast<size_t>(slot)];
}

// Valid only for a slot that has its driver; while a connection is being made the number is -1,
// which is no index.
const DriverProcs& SlotProcs(int slot) {
    return drivers[static_cast<size_t>(slots[static_cast<size_t>(slot)].driver)].procs;
}

// Marks the entry at once, so a second reservation can't get the same number before the driver is
// loaded. Returns -1 when no entry is free.
int ReserveDriver() {
    for (int number = 0; number < kDriverCount; ++number) {
        if (drivers[static_cast<size_t>(number)].state == DriverState::Free) {
            drivers[static_cast<size_t>(number)].state = DriverState::Reserved;
            return number;
        }
    }
    return -1;
}

// The procedure pointers are cleared before the module they came from is let go, and the entry
// becomes Free last.
void ReleaseDriver(int number) {
    DriverEntry& entry = drivers[static_cast<size_t>(number)];
    entry.procs = DriverProcs{};
    entry.module.reset();
    entry.state = DriverState::Free;
}

// The module must already be set. Each lookup moves on by one name, so the order of these lines
// has to match kDriverProcNames.
void BindProcs(DriverEntry& entry) {
    const platform::Module& module = *entry.module;
    DriverProcs& procs = entry.procs;
    const char* const* name = kDriverProcNames;
    BindOne(module, procs.getCapability, *name++);
    BindOne(module, procs.getTypeInfo, *name++);
    BindOne(module, procs.context, *name++);
    BindOne(module, procs.getInfo, *name++);
    BindOne(module, procs.prepare, *name++);
    BindOne(module, procs.numParams, *name++);
    BindOne(module, procs.setParam, *name++);
    BindOne(module, procs.execute, *name++);
    BindOne(module, procs.execImmediate, *name++);
    BindOne(module, procs.numCols, *name++);
    BindOne(module, procs.describeCol, *name++);
    BindOne(module, procs.bindCol, *name++);
    BindOne(module, procs.fetch, *name++);
    BindOne(module, procs.getData, *name++);
    BindOne(module, procs.count, *name++);
    BindOne(module, procs.endStmt, *name++);
    BindOne(module, procs.transact, *name++);
    BindOne(module, procs.databases, *name++);
    BindOne(module, procs.tables, *name++);
    BindOne(module, procs.columns, *name++);
    BindOne(module, procs.error, *name++);
    BindOne(module, procs.setOption, *name++);
    BindOne(module, procs.getOption, *name++);
}

int TakeSlot() {
    for (int slot = 1; slot < kSlotCount; ++slot) {
        DriverSlot& candidate = slots[static_cast<size_t>(slot)];
        if (candidate.driverHandle == 0) {
            // Driver -1 with the reserved handle means "still connecting": the slot is no longer
            // free, and CollectDriverErrors reads its mailbox and calls no driver.
            candidate.driver = -1;
            candidate.driverHandle = kReservedHandle;
            return slot;
        }
    }
    return 0;
}

// Ignores 0 and numbers out of range, so the 0 of a failed TakeSlot may be passed in.
void ClearSlot(int slot) {
    if (slot <= 0 || slot >= kSlotCount) {
        return;
    }
    DriverSlot& target = slots[static_cast<size_t>(slot)];
    // The message text belongs to the mailbox's slot and must be freed before the mailbox, which
    // holds the only pointer used here.
    if (target.mailbox && target.mailbox->message != nullptr) {
        MEMFREE(nullptr, target.mailbox->message);
    }
    target.mailbox.reset();
    target.driver = 0;
    target.driverHandle = 0;
}

// The statement shares its connection's driver number but keeps its own handle. That handle must
// not be 0, or the slot would count as free again.
int TakeStatementSlot(int connectionSlot, DBHANDLE handle) {
    const int slot = TakeSlot();
    if (slot != 0) {
        slots[static_cast<size_t>(slot)].driver = slots[static_cast<size_t>(connectionSlot)].driver;
        slots[static_cast<size_t>(slot)].driverHandle = handle;
    }
    return slot;
}

// Joins all waiting messages into the entry's text. lastError starts as the given code and is then
// overwritten with each message, so the last one decides. Returns 0, kOutOfMemory, or the result
// with which the driver's DBERROR failed.
int16_t CollectDriverErrors(int entry, int16_t code, int connectionSlot, int statementSlot) {
    char* text = EnsureMessageText(entry);
    if (text == nullptr) {
        return kOutOfMemory;
    }
    text[0] = '\0';
    ApplicationEntry& application = Application(entry);
    application.lastError = code;
    application.lastDbError = 0;
    if (code == 0) {
        return 0;
    }
    // A driver's error ages the entries like any other recorded error.
    AgeEntries(entry);
    DriverSlot& connection = slots[static_cast<size_t>(connectionSlot)];
    const DBHANDLE statementHandle = slots[static_cast<size_t>(statementSlot)].driverHandle;
    const bool connecting = connection.driver < 0;
    decltype(&DBERROR) error = connecting ? nullptr : SlotProcs(connectionSlot).error;
    // A driver without DBERROR leaves the given code in place with an empty text.
    if (!connecting && error == nullptr) {
        return 0;
    }
    // One byte is held back for the terminator.
    int16_t remaining = static_cast<int16_t>(kMessageSize - 1);
    char* position = text;
    // A driver drains one message per call; the bound only stops one that never says -5.
    for (int call = 0; call < kMaxMessageCalls; ++call) {
        // Set anew for each call, because the callee replaces the room with the message's length.
        int16_t length = remaining;
        int16_t result;
        if (connecting) {
            if (!connection.mailbox) {
                return 0;
            }
            result = ReadMailbox(*connection.mailbox, &application.lastError,
                                 &application.lastDbError, position, &length);
        } else {
            result = error(connection.driverHandle, statementHandle, &application.lastError,
                           &application.lastDbError, position, &length);
        }
        if (result == kNoMoreMessages) {
            return 0;
        }
        if (result != 0) {
            return result;
        }
        // A driver that reports more than the room it was given is held to that room.
        length = std::clamp<int16_t>(length, 0, remaining);
        // Drops line ends and other control characters: "abc\r\n" shrinks from 5 to 3. Without the
        // unsigned cast, ANSI umlauts could count as negative and be cut off too.
        while (length > 0 && static_cast<unsigned char>(position[length - 1]) < 32) {
            --length;
        }
        // The next message starts on this terminator, so the texts follow each other without a
        // separator. With no room left, further calls still drain the driver.
        position += length;
        *position = '\0';
        remaining = static_cast<int16_t>(remaining - length);
    }
    return 0;
}

void ResetDriversForTesting() {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        ClearSlot(slot);
    }
    // ClearSlot passes over slot 0, so it is reset directly.
    slots[0] = DriverSlot{};
    for (int number = 0; number < kDriverCount; ++number) {
        ReleaseDriver(number);
    }
}

}  // namespace krlib
