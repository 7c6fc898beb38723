// Making and closing connections, and the settings they are made from. The connection
// string is read with the driver's tokenizer; its values are compared with their case kept,
// while KRX.INI values are upper-cased first.
#include "krdbf/frame/connection.h"

#include <cstring>
#include <new>
#include <string>

#include "krdbf/frame/diagnostics.h"
#include "krdbf/frame/handle_registry.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krdbf/sql/literals.h"
#include "krdbf/sql/tokenizer.h"
#include "krdbf/storage/table_file.h"
#include "krutil.h"
#include "platform/codepage.h"
#include "platform/profile.h"

namespace krdbf {
namespace {

constexpr const char* kProfileName = "KRX.INI";
// Nine characters and the terminator. The longest word compared with a profile value is "WINDOWS"
// with seven, so a value cut to fit cannot turn into a match.
constexpr size_t kProfileValueSize = 10;

CloseHooks& Hooks() {
    static CloseHooks hooks;
    return hooks;
}

// started tells settings already read from plain defaults; without it Settings() would read the
// language at every use and overwrite what was changed since.
struct SettingsHolder {
    DriverSettings settings;
    bool started = false;
};

SettingsHolder& Holder() {
    static SettingsHolder holder;
    return holder;
}

// The fallback takes the same path as a stored value, so it is upper-cased as well.
std::string ProfileValue(const std::string& section, const char* key, const char* fallback) {
    char value[kProfileValueSize] = {};
    platform::GetPrivateProfileString(section.c_str(), key, fallback, value, sizeof value,
                                      kProfileName);
    platform::AnsiUpper(value);
    return value;
}

// Anything but the two exact words means OEM, the empty string included. KRX.INI values arrive
// upper-cased, so "ansi" there selects ANSI; the same "ansi" in a connection string keeps its case
// and selects OEM.
uint8_t CharsetBit(const std::string& value) {
    return value == "ANSI" || value == "WINDOWS" ? 0 : kOptOemCharset;
}

uint8_t CompatibilityBit(const std::string& value) {
    return value == "DBASE" ? 0 : kOptAnsiCompatible;
}

// The value after key, read as one token with its case kept; nullopt-like false when the
// key is absent.
bool KeyValue(const char* text, const char* key, sql::Token& value) {
    // The first occurrence counts; a repeated key further on is not looked at. When the key is
    // absent, value keeps what an earlier call left in it, so callers must test the result first.
    const char* found = std::strstr(text, key);
    if (found == nullptr) {
        return false;
    }
    const char* cursor = found + std::strlen(key);
    sql::NextToken(value, cursor, sql::kSqlMode | sql::kKeepCase);
    return true;
}

}  // namespace

// resource is declared before statements and therefore built first, which the list needs because
// it takes the resource's address. pool belongs to a base class, so it is set in the body.
Connection::Connection(KRPOOL ownPool) : resource(ownPool), statements(&resource) {
    pool = ownPool;
}

void SetCloseHooks(const CloseHooks& hooks) {
    Hooks() = hooks;
}

DriverSettings& Settings() {
    SettingsHolder& holder = Holder();
    if (!holder.started) {
        char language[40] = {};
        platform::GetProfileString("Intl", "sLanguage", "eng", language, sizeof language);
        // Only a lower-case "en" at the start clears the flag: "eng" and "enu" clear it, while
        // "deu", "ENU" and an empty value set it.
        holder.settings.nationalCollation = !(language[0] == 'e' && language[1] == 'n');
        holder.started = true;
    }
    return holder.settings;
}

// The driver defaults and logical letters go back to their initial values too, not just the
// language.
void ResetSettingsForTesting() {
    Holder() = SettingsHolder{};
}

ConnectOptions ReadProfileOptions(uint8_t driverDefaults) {
    const std::string section = MessageText(kMsgSectionName);
    ConnectOptions options;
    // The connect bits are cleared first because the steps below only add bits; other bits of
    // driverDefaults pass through unchanged.
    uint8_t bits = driverDefaults & static_cast<uint8_t>(~kOptConnectBits);
    bits |= CharsetBit(ProfileValue(section, "CharSet", ""));
    bits |= CompatibilityBit(ProfileValue(section, "Compatibility", "ANSI"));
    const std::string locking = ProfileValue(section, "Locking", "RECORD");
    bits |= locking == "NONE"   ? kOptNoLocking
            : locking == "FILE" ? kOptFileLocking
                                : kOptRecordLocking;
    options.defaults = bits;
    options.fileOpenCache =
        platform::GetPrivateProfileInt(section.c_str(), "FileOpenCache", -1, kProfileName);
    return options;
}

// Each key found replaces only its own bits, clearing them before setting the new ones; an absent
// key leaves the earlier setting alone.
void ApplyConnectString(ConnectOptions& options, const char* text) {
    sql::Token value;
    if (KeyValue(text, "CHARSET=", value)) {
        options.defaults &= static_cast<uint8_t>(~kOptOemCharset);
        options.defaults |= CharsetBit(std::string(value.text()));
    }
    if (KeyValue(text, "COMPATIBILITY=", value)) {
        options.defaults &= static_cast<uint8_t>(~kOptAnsiCompatible);
        options.defaults |= CompatibilityBit(std::string(value.text()));
    }
    if (KeyValue(text, "LOCKING=", value)) {
        options.defaults &= static_cast<uint8_t>(~kOptLockingBits);
        options.defaults |= value.Is("FILE")   ? kOptFileLocking
                            : value.Is("NONE") ? kOptNoLocking
                                               : kOptRecordLocking;
    }
    if (KeyValue(text, "FILEOPENCACHE=", value)) {
        // The scanner raises for values above 65535, so a count from the connection string cannot
        // be negative and be taken for "not given".
        options.fileOpenCache = sql::ScanUnsigned16(std::string(value.text()).c_str());
    }
}

Connection* CreateConnection(const ConnectOptions& options) {
    KRPOOL pool = MEMINIT(0);
    if (pool == nullptr) {
        return nullptr;
    }
    void* block = MEMALLOCZ(pool, sizeof(Connection));
    if (block == nullptr) {
        MEMTERM(pool);
        return nullptr;
    }
    auto* connection = new (block) Connection(pool);
    // The strongest claim wins when several bits are set: no locking before file locking, and
    // record locking when neither is there. Defaults with both the no-locking and file bits thus
    // give no locking.
    uint8_t locking = kOptRecordLocking;
    if ((options.defaults & kOptNoLocking) != 0) {
        locking = kOptNoLocking;
    } else if ((options.defaults & kOptFileLocking) != 0) {
        locking = kOptFileLocking;
    }
    connection->options = static_cast<uint8_t>(
        (options.defaults & (kOptOemCharset | kOptAnsiCompatible)) | locking | kOptSkipDeleted);
    connection->createLevel = kDefaultCreateLevel;
    // -1 (or any other negative value) means the setting is absent; larger values than the
    // 16 bits hold stand for "no limit" at the largest count.
    if (options.fileOpenCache < 0) {
        connection->openFileCache = kDefaultOpenFileCache;
    } else if (options.fileOpenCache > 0xFFFF) {
        connection->openFileCache = 0xFFFF;
    } else {
        connection->openFileCache = static_cast<uint16_t>(options.fileOpenCache);
    }
    // Registration comes last, so a handle never leads to a half-built connection. If it fails,
    // the object was already constructed and needs its destructor before the pool goes.
    try {
        connection->handle = RegisterHandle(HandleKind::Connection, connection);
    } catch (const std::bad_alloc&) {
        connection->~Connection();
        MEMTERM(pool);
        return nullptr;
    }
    return connection;
}

void CloseConnection(Connection* connection) {
    const CloseHooks& hooks = Hooks();
    while (!connection->statements.empty()) {
        // The handle is copied, since ending the statement removes the element from the list.
        const DBHANDLE statement = connection->statements.front();
        const size_t before = connection->statements.size();
        if (hooks.endStatement != nullptr) {
            hooks.endStatement(statement);
        } else {
            (void)DbEndStatement(statement);
        }
        // An unchanged size means no progress; without this branch the loop would never finish.
        if (connection->statements.size() == before) {
            // Nothing ended it: the statement layer is missing or broken. Drop it from the
            // list so that the connection can still go.
            Assert("Statement left open", "dbclose", __LINE__);
            connection->statements.erase(connection->statements.begin());
        }
    }
    bool (*const tableInUse)(const TableDescriptor&) =
        hooks.tableInUse != nullptr ? hooks.tableInUse : &storage::TableInUse;
    void (*const closeFirstTable)(TableOwner&) =
        hooks.closeFirstTable != nullptr ? hooks.closeFirstTable : &storage::CloseFirstTable;
    while (connection->tables != nullptr) {
        if (tableInUse(*connection->tables)) {
            Assert("File left open", "dbclose", 49);
        }
        // Only the address is kept for the comparison. The table may be released by the call, so
        // first->next is read only when it is still at the head of the list.
        const TableDescriptor* first = connection->tables;
        closeFirstTable(*connection);
        if (connection->tables == first) {
            // The table layer could not take it off the list; its memory goes with the pool.
            connection->tables = first->next;
        }
    }
    // The handle goes first, so that FindConnection can no longer return an object being torn
    // down.
    UnregisterHandle(connection->handle);
    // The pool is saved in a local because the connection lies inside it. Terminating the pool
    // runs no destructors, so the explicit call must come before it to let members such as the
    // work file clean up.
    KRPOOL pool = connection->pool;
    FreeErrors(*connection, nullptr);
    connection->~Connection();
    MEMTERM(pool);
}

Connection* FindConnection(DBHANDLE handle) {
    return static_cast<Connection*>(FindHandle(handle, HandleKind::Connection));
}

}  // namespace krdbf
