// DBCONNECT, DBCLOSE, DBERROR, DBGETINFO and DBGETCAPABILITY: the entry points that belong
// to a connection as a whole. Every length the caller gives is honoured: nothing is written
// past it, whatever the text to deliver.
#include "krdbf/frame/entry_points.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "common/strings.h"
#include "krdbf/driver_error.h"
#include "krdbf/frame/connection.h"
#include "krdbf/frame/entry_guard.h"
#include "krdbf/frame/handle_registry.h"
#include "krdbf/frame/statement.h"
#include "krdbf/messages.h"
#include "krutil.h"

namespace krdbf {
namespace {

// A failed connect leaves its message in the mailbox, where the client reads it as the
// connection's first message.
void FillMailbox(KrMailbox& mailbox, const DriverError& error) {
    std::string text = MessageText(error.messageId) + error.text;
    // One place is kept for the terminator, so message and detail together never exceed
    // kMessageSize bytes.
    if (text.size() > common::kMessageSize - 1) {
        text.resize(common::kMessageSize - 1);
    }
    mailbox.errorKind = kDriverErrorKind;
    mailbox.nativeError = error.messageId;
    // The text is copied into memory from MEMALLOC because it has to outlive this call. When the
    // allocation fails, message is null but the error kind and number are already set.
    mailbox.message = static_cast<char*>(MEMALLOC(nullptr, static_cast<uint32_t>(text.size() + 1)));
    if (mailbox.message != nullptr) {
        std::memcpy(mailbox.message, text.c_str(), text.size() + 1);
    }
}

// Pairs an item number with its answer; an answer may be a character code or a plain number.
struct Capability {
    uint32_t item;
    uint32_t answer;
};

// Capability 12: the client's questions about the SQL dialect and the interface version.
constexpr Capability kDialect[] = {
    {1, '\''}, {2, '"'}, {3, '.'}, {4, '`'}, {5, '{'}, {6, '}'}, {7, 1},
    {8, 1},    {9, 0},   {10, 1},  {11, 1},  {12, 1},  {15, 10}, {26, 0x00050001u},
};

}  // namespace

int16_t DbConnect(KrMailbox* mailbox, const char* connect, int16_t connectLength) {
    if (mailbox == nullptr) {
        return kResultNullHandle;
    }
    try {
        DriverSettings& settings = Settings();
        // The options start from the current defaults and the profile; the connect string is
        // applied afterwards and so has the last word.
        ConnectOptions options = ReadProfileOptions(settings.driverDefaults);
        // A length of 0 or an empty text means no connect string. A positive length stops the copy
        // there or at an earlier terminator; a negative one reads up to the terminator.
        if (connect != nullptr && connectLength != 0 && connect[0] != '\0') {
            // A positive length bounds the text; the client passes -1 for a terminated one.
            const std::string text =
                connectLength > 0
                    ? std::string(connect, strnlen(connect, static_cast<size_t>(connectLength)))
                    : std::string(connect);
            try {
                ApplyConnectString(options, text.c_str());
            } catch (const DriverError& error) {
                // If memory runs out while the mailbox is being filled, the exception leaves this
                // handler and is caught by the outer one, which answers -3.
                FillMailbox(*mailbox, error);
                return kResultError;
            }
        }
        Connection* connection = CreateConnection(options);
        if (connection == nullptr) {
            return kResultNoMemory;
        }
        // Reached only once the connection exists, so a failed connect leaves the shared defaults
        // as they were. The next connect starts from the values stored here.
        settings.driverDefaults = options.defaults;
        char letters[common::kMessageSize];
        // The letters are replaced as a set of four; a shorter message leaves the present ones in
        // place.
        if (LoadMessage(kMsgLogicalLetters, letters, sizeof letters) >= 4) {
            std::memcpy(settings.logicalLetters, letters, 4);
        }
        mailbox->connection = connection->handle;
        return kResultOk;
    } catch (const std::bad_alloc&) {
        return kResultNoMemory;
    }
}

int16_t DbClose(DBHANDLE handle) {
    // A handle that is not found answers -6 and nothing is closed.
    Connection* connection = FindConnection(handle);
    if (connection == nullptr) {
        return kResultNullHandle;
    }
    CloseConnection(connection);
    return kResultOk;
}

int16_t DbError(DBHANDLE connectionHandle,
                DBHANDLE statementHandle,
                int16_t* errorClass,
                int32_t* errorNumber,
                char* buffer,
                int16_t* bufferLength) {
    Connection* connection = FindConnection(connectionHandle);
    if (connection == nullptr) {
        return kResultNullHandle;
    }
    ErrorCarrier* object = connection;
    if (statementHandle != 0) {
        // Only a statement of this connection: another connection's queue is not this
        // caller's to take.
        Statement* statement = FindStatement(statementHandle);
        if (statement == nullptr || statement->connection != connection) {
            return kResultNullHandle;
        }
        object = statement;
    }
    // Taking the entry removes it from the queue, so each call delivers the next one, and an empty
    // queue answers -5 with the caller's variables untouched. The entry must go back through
    // ReleaseError below.
    ErrorEntry* entry = TakeOldestError(*object);
    if (entry == nullptr) {
        return kResultNoData;
    }
    if (errorClass != nullptr) {
        *errorClass = kDriverErrorKind;
    }
    if (errorNumber != nullptr) {
        *errorNumber = entry->messageId;
    }
    // On entry bufferLength holds the buffer's size, on return the number of characters delivered
    // without the terminator. Without a buffer or a size the entry is still used up, and only its
    // class and number are delivered.
    const int room = bufferLength == nullptr ? 0 : *bufferLength;
    int delivered = 0;
    if (buffer != nullptr && room > 0) {
        const int messageLength = LoadMessage(entry->messageId, buffer, static_cast<size_t>(room));
        // The entry's own text follows the message in the space left, less one for the terminator.
        // With room for 10 and a message of 6, 3 characters are taken, the terminator goes to
        // index 9 and 9 is reported.
        const int left = std::max(room - messageLength - 1, 0);
        const int take = std::min(static_cast<int>(std::strlen(entry->text)), left);
        std::memcpy(buffer + messageLength, entry->text, static_cast<size_t>(take));
        buffer[messageLength + take] = '\0';
        delivered = messageLength + take;
    }
    if (bufferLength != nullptr) {
        *bufferLength = static_cast<int16_t>(delivered);
    }
    ReleaseError(*object, entry);
    return kResultOk;
}

int16_t DbGetInfo(DBHANDLE, int16_t infoType, void* buffer, int16_t* length) {
    char text[common::kMessageSize];
    size_t count = 0;
    if (infoType == 1) {
        std::memcpy(text, "DBASE", 5);
        count = 5;
    } else if (infoType == 21) {
        count = static_cast<size_t>(LoadMessage(kMsgInfoLetters, text, sizeof text));
    }
    // Without a length there is no known room, so nothing is written and the answer is still
    // success.
    if (length == nullptr) {
        return kResultOk;
    }
    const size_t room = buffer == nullptr || *length < 0 ? 0 : static_cast<size_t>(*length);
    // The text is cut to the room and gets no terminator: "DBASE" with a length of 3 delivers
    // "DBA" and 3. An infoType other than 1 and 21 delivers a length of 0.
    count = std::min(count, room);
    if (count > 0) {
        std::memcpy(buffer, text, count);
    }
    *length = static_cast<int16_t>(count);
    return kResultOk;
}

uint32_t DbGetCapability(int16_t capability, uint32_t item) {
    uint32_t bits = 0;
    switch (capability) {
        case 12:
            // An item that is not in the table answers 0, the same as item 9, whose listed answer
            // is 0.
            for (const Capability& entry : kDialect) {
                if (entry.item == item) {
                    return entry.answer;
                }
            }
            return 0;
        case 2:
            bits = 0x8009;
            break;
        case 3:
            bits = 0x0080;
            break;
        case 9:
            bits = 0x003F;
            break;
        default:
            return 0;
    }
    // Item 0 asks for the whole mask, any other value for the bits it shares with it: for
    // capability 2, item 0x0001 gives 1 and item 0x0002 gives 0.
    return item != 0 ? (bits & item) : bits;
}

}  // namespace krdbf
