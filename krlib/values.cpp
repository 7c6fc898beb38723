// getValue and the value functions.
#include "krlib/values.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "krlib/application_table.h"
#include "krlib/column_table.h"
#include "krlib/fetch_log.h"
#include "krlib/guard.h"
#include "krlib/handle_table.h"
#include "krlib/messages.h"
#include "krlib/row_buffer.h"
#include "krlib/statement.h"
#include "krutil.h"
#include "krutil/convert/format.h"
#include "krutil/convert/locale.h"
#include "krutil/convert/measure.h"
#include "krutil/messages.h"
#include "platform/string_table.h"

namespace krlib {

namespace {

// Masks compiled for value conversions, kept for the next values of the same column kind: a
// full fetch reads every row through the same few masks. A compiled mask carries texts of
// the international settings, so the cache holds only while they stay as they are. Each
// mask is kept with what KRUTIL found out about it (its longest text and its prepared
// layout), so that a value is formatted without looking at the mask again.
class MaskCache {
public:
    struct Entry {
        BcvMask mask{};
        krutil::convert::MaskFacts facts;
        std::string text;
        int16_t type = 0;
        uint32_t width = 0;
        uint32_t generation = 0;
        bool used = false;
    };

    // The compiled mask for maskText, type and width; nullptr when it cannot be compiled
    // (KRUTIL recorded why).
    const Entry* Find(const char* maskText, int16_t type, uint32_t width) {
        const uint32_t generation = krutil::convert::LocaleGeneration();
        const std::string_view text = maskText == nullptr ? std::string_view() : maskText;
        for (const Entry& entry : entries_) {
            if (entry.used && entry.generation == generation && entry.type == type &&
                entry.width == width && entry.text == text) {
                return &entry;
            }
        }
        Entry& entry = entries_[next_];
        next_ = (next_ + 1) % entries_.size();
        entry.used = false;
        if (BCVMSKCP(&entry.mask, maskText, type, width, 0, 0, 0) != 0) {
            return nullptr;
        }
        entry.facts = krutil::convert::CheckMask(entry.mask);
        entry.text.assign(text);
        entry.type = type;
        entry.width = width;
        // Compiling may have read the settings for the first time.
        entry.generation = krutil::convert::LocaleGeneration();
        entry.used = entry.facts.code == 0;
        return entry.used ? &entry : nullptr;
    }

private:
    std::array<Entry, 16> entries_{};
    size_t next_ = 0;
};

// One cache for the process: every value function runs under the call lock.
MaskCache& Masks() {
    static MaskCache cache;
    return cache;
}

constexpr int16_t kCut = -1;
constexpr int16_t kNull = -2;
constexpr int16_t kNoRow = -5;
constexpr int16_t kDriverFault = 3;
// Room of a converted text when the mask promises no more.
constexpr size_t kTextOutput = 41;
constexpr size_t kMultiCapacity = 512;
constexpr size_t kMultiGrowth = 512;

// The decimal descriptor of a precision and scale: the precision sign-extended plus the
// scale shifted left by 16.
uint32_t DecimalWidth(int16_t precision, int16_t scale) {
    return static_cast<uint32_t>(static_cast<int32_t>(precision)) +
           (static_cast<uint32_t>(static_cast<int32_t>(scale)) << 16);
}

// The type a value is converted from: long text reads as text.
int16_t SourceType(int16_t valueType) {
    return valueType == BCV_VARCHAR ? int16_t{BCV_CHAR} : valueType;
}

// Where a column's value lies while it is read.
struct SlotView {
    int32_t* length = nullptr;  // the slot's length/indicator
    uint8_t* data = nullptr;    // room + 1 bytes
    uint32_t room = 0;
    uint8_t* longPosition = nullptr;  // fetch log: offset and remaining length of a long value
    bool onDemand = false;            // the value is read when asked for, piece after piece
};

// What one getValue call was asked.
struct Request {
    void* out;
    int16_t targetType;
    uint32_t targetWidth;
    int16_t column;
    const char* mask;
    const char* dateMask;
    uint16_t pieceLength;
};

class ValueReader {
public:
    ValueReader(int entry, KRHANDLE handle, const Request& request)
        : entry_(entry),
          handle_(handle),
          record_(Handle(handle)),
          column_(record_.columnTable[static_cast<size_t>(request.column - 1)]),
          request_(request) {}

    // Finds the column's slot (row buffer, long buffer or the loose slot), reads the value
    // from the driver when it is not there yet (in pieces for long values), and converts it
    // to the requested type: the value's address, or null with the error recorded.
    // *delivered receives the characters or bytes delivered (-2 for NULL).
    const void* Read(int32_t* delivered);

    // After a failure of a column that had become current: its slot is emptied.
    void EmptySlot() {
        if (view_.length != nullptr) {
            *view_.length = 0;
        }
    }

private:
    bool Logged() const { return (record_.state & kStateFetchLog) != 0; }

    SlotView ViewFor(bool fresh);
    // Reads the next piece of an on-demand value from the driver into the slot; a slot that
    // is not read on demand keeps what it holds.
    void ReadPiece();
    void TakePiece();
    const void* ReadPieces(bool fresh, int32_t* delivered);
    const void* ReadWhole(int32_t* delivered);
    const void* Convert(uint8_t* data, int32_t length, int32_t* delivered);

    int16_t Fail(int16_t code) {
        RecordError(entry_, code);
        return code;
    }

    int entry_;
    KRHANDLE handle_;
    HandleRecord& record_;
    ColumnEntry& column_;
    Request request_;
    SlotView view_;
    bool cut_ = false;  // the slot holds a value cut to its room that no piece continues
};

SlotView ValueReader::ViewFor(bool fresh) {
    SlotView view;
    const bool loose =
        (record_.kind & kKindRowTooLarge) != 0 || ((record_.state & kStateBound) != 0 && !Logged());
    if (loose) {
        // No place in a row buffer: the value is read into the loose slot. Text longer than
        // a long piece comes in pieces.
        const int32_t full = BCVMAXLEN(column_.valueType, column_.valueWidth, 1) -
                             (IsTextLike(column_.valueType) ? 1 : 0);
        view.room = static_cast<uint32_t>(std::clamp<int32_t>(full, 0, kLongPiece));
        if (fresh) {
            record_.looseSlot.assign(view.room + 1, 0);
            record_.looseLength = 0;
        }
        view.length = &record_.looseLength;
        view.data = record_.looseSlot.data();
        view.onDemand = true;
    } else if ((column_.flags & kColumnLong) != 0) {
        view.length = record_.rowBuffer.Length(column_.slotOffset);
        view.data = record_.longBuffer.data();
        view.room = kLongPiece;
        view.longPosition = Logged() ? record_.rowBuffer.Data(column_.slotOffset) : nullptr;
        view.onDemand = true;
    } else {
        view.length = record_.rowBuffer.Length(column_.slotOffset);
        view.data = record_.rowBuffer.Data(column_.slotOffset);
        view.room = column_.slotLength;
        // Without the log and with long columns nothing is bound: each value is asked for.
        view.onDemand = !Logged() && (record_.kind & kKindLongColumns) != 0;
    }
    return view;
}

void ValueReader::ReadPiece() {
    if (!view_.onDemand) {
        return;
    }
    if (view_.longPosition != nullptr) {
        uint32_t offset = 0;
        int32_t remaining = 0;
        std::memcpy(&offset, view_.longPosition, 4);
        std::memcpy(&remaining, view_.longPosition + 4, 4);
        if (remaining == kNull) {
            *view_.length = kNull;
            return;
        }
        const uint32_t count =
            std::min(static_cast<uint32_t>(std::max(remaining, int32_t{0})), kLongPiece);
        fetch_log::ReadLong(record_, offset, view_.data, count);
        offset += count;
        remaining -= static_cast<int32_t>(count);
        std::memcpy(view_.longPosition, &offset, 4);
        std::memcpy(view_.longPosition + 4, &remaining, 4);
        *view_.length = remaining > 0 ? kCut : static_cast<int32_t>(count);
        return;
    }
    const StatementDriver driver = DriverOf(record_);
    *view_.length = static_cast<int32_t>(view_.room);
    int16_t result =
        driver.procs.getData(driver.statement, request_.column, view_.data, view_.length);
    if (result == 0 &&
        (*view_.length < kNull || *view_.length > static_cast<int32_t>(view_.room))) {
        result = kDriverFault;  // a length the driver may not give
    }
    if (result != 0) {
        *view_.length = 0;
        CollectStatementErrors(entry_, record_, result);
        RaiseError(Application(entry_).lastError);
    }
}

// Takes the length the driver reported for the piece just read, never beyond the slot's room.
// A length of -1 (more remains) fills the room and is terminated after it: a value read on
// demand then continues in further pieces (kKindMorePending), any other is cut to its room.
// Any other length ends a value read on demand.
void ValueReader::TakePiece() {
    if (*view_.length > static_cast<int32_t>(view_.room)) {
        *view_.length = static_cast<int32_t>(view_.room);  // never beyond the slot
    }
    if (*view_.length == kCut) {
        if (view_.onDemand) {
            record_.kind |= kKindMorePending;
        } else {
            cut_ = true;
        }
        *view_.length = static_cast<int32_t>(view_.room);
        view_.data[view_.room] = '\0';
    } else if (view_.onDemand) {
        record_.kind &= static_cast<uint8_t>(~kKindMorePending);
    }
}

const void* ValueReader::ReadPieces(bool fresh, int32_t* delivered) {
    const size_t wanted = request_.pieceLength != 0 ? request_.pieceLength : view_.room;
    auto* destination = static_cast<char*>(request_.out);
    if (destination == nullptr) {
        destination = ReserveReturnText(entry_, wanted);
        if (destination == nullptr) {
            RaiseError(kOutOfMemory);
        }
    }
    destination[0] = '\0';
    if (fresh) {
        ReadPiece();
        TakePiece();
    }
    if (*view_.length == kNull) {
        *view_.length = 0;
        RecordError(entry_, kNull);
        *delivered = kNull;
        return destination;
    }
    size_t copied = 0;
    for (;;) {
        const auto held = static_cast<size_t>(std::max(*view_.length, int32_t{0}));
        const size_t count = std::min(held, wanted - copied);
        std::memcpy(destination + copied, view_.data, count);
        std::memmove(view_.data, view_.data + count, held - count);
        copied += count;
        *view_.length = static_cast<int32_t>(held - count);
        if (copied >= wanted || (record_.kind & kKindMorePending) == 0) {
            break;
        }
        ReadPiece();
        TakePiece();
        if (*view_.length == kNull) {
            *view_.length = 0;
            break;
        }
    }
    destination[copied] = '\0';
    *delivered = static_cast<int32_t>(copied);
    if (*view_.length > 0 || (record_.kind & kKindMorePending) != 0) {
        RecordError(entry_, kCut);
    }
    return destination;
}

const void* ValueReader::ReadWhole(int32_t* delivered) {
    const int32_t length = *view_.length;
    if (length == kNull) {
        RecordError(entry_, kNull);
    } else if ((record_.kind & kKindMorePending) != 0 || cut_) {
        RecordError(entry_, kCut);  // only the first piece is delivered
    }
    // The value is consumed: reading the column again is out of order.
    *view_.length = 0;
    const int32_t held = std::max(length, int32_t{0});
    if (request_.targetType == BCV_CHAR) {
        view_.data[held] = '\0';
    }
    return Convert(view_.data, length, delivered);
}

const void* ValueReader::Convert(uint8_t* data, int32_t length, int32_t* delivered) {
    const int16_t source = SourceType(column_.valueType);
    const int16_t target = request_.targetType;
    const bool textTarget = target == BCV_CHAR;
    const int32_t held = std::max(length, int32_t{0});
    const bool same =
        target == source && (source != BCV_DECIMAL || request_.targetWidth == column_.valueWidth);
    *delivered = length;
    if (same || Application(entry_).lastError != 0) {
        auto* out = static_cast<uint8_t*>(request_.out);
        if (out == nullptr) {
            return data;
        }
        std::memcpy(out, data, static_cast<size_t>(held));
        if (textTarget) {
            out[held] = '\0';  // also for a NULL or empty value: never the previous text
        }
        return out;
    }
    // The mask: the caller's, for the value's type (or, reading text, the target's).
    static const BcvMask kNoMask{};
    const BcvMask* compiled = &kNoMask;
    const MaskCache::Entry* cached = nullptr;
    int16_t characters = 0;
    if (textTarget || source == BCV_CHAR) {
        const int16_t type = source == BCV_CHAR ? target : source;
        const uint32_t width = source == BCV_CHAR ? request_.targetWidth : column_.valueWidth;
        const char* mask = type == BCV_DATE ? request_.dateMask : request_.mask;
        cached = Masks().Find(mask, type, width);
        if (cached == nullptr) {
            RecordUtilError(entry_);
            return nullptr;
        }
        compiled = &cached->mask;
        characters = cached->facts.characters;
    }
    void* destination = request_.out;
    if (destination == nullptr) {
        size_t space = 0;
        if (textTarget) {
            space =
                std::max(kTextOutput, static_cast<size_t>(std::max<int16_t>(characters, 0)) + 1);
        } else {
            space = static_cast<size_t>(std::max(BCVMAXLEN(target, request_.targetWidth, 1), 1));
        }
        destination = ReserveReturnText(entry_, space);
        if (destination == nullptr) {
            return nullptr;
        }
    }
    int32_t outLength = 0;
    int16_t result = 0;
    if (source == BCV_CHAR) {
        result = BCVCHRTO(destination, &outLength, reinterpret_cast<const char*>(data), length,
                          compiled);
        if (result == kNull) {
            // A text that holds no number: KRUTIL records nothing for it.
            char message[kMessageSize];
            platform::LoadString(krutil::MessageTable(), krutil::kMsgTextNotNumber, message,
                                 sizeof message);
            std::string composed = message;
            composed.append(reinterpret_cast<const char*>(data), static_cast<size_t>(held));
            RecordError(entry_, static_cast<int16_t>(krutil::kMsgTextNotNumber), composed.c_str());
            return nullptr;
        }
    } else if (textTarget) {
        // The call lock is held: the value goes straight through the prepared mask, as
        // BCVTOCHR would write it.
        result = krutil::convert::FormatPrepared(
            *compiled, cached->facts.prepared, data, length, static_cast<char*>(destination),
            static_cast<size_t>(std::max<int16_t>(characters, 0)), &outLength);
    } else {
        const uint32_t width = column_.valueWidth;
        switch (target) {
            case BCV_DECIMAL:
                result = BCVTODEC(destination, request_.targetWidth, data, length, source, width);
                break;
            case BCV_INT32:
                result = BCVTOS32(destination, data, length, source, width);
                break;
            case BCV_INT16:
                result = BCVTOS16(destination, data, length, source, width);
                break;
            case BCV_FLOAT32:
                result = BCVTOF32(destination, data, length, source, width);
                break;
            default:
                result = BCVTOF64(destination, data, length, source, width);
                break;
        }
        outLength = BCVMAXLEN(target, request_.targetWidth, 0);
    }
    if (result != 0 && result != 1) {
        RecordUtilError(entry_);
        return nullptr;
    }
    *delivered = outLength;
    return destination;
}

const void* ValueReader::Read(int32_t* delivered) {
    const int16_t column = request_.column;
    const bool fresh = column > record_.columnCursor;
    if (fresh) {
        record_.kind &= static_cast<uint8_t>(~kKindMorePending);  // it was the previous column's
    }
    const int16_t source = SourceType(column_.valueType);
    if (request_.pieceLength != 0 && source != BCV_CHAR) {
        Fail(kMsgPieceLengthNotZero);
        return nullptr;
    }
    view_ = ViewFor(fresh);
    if (column < record_.columnCursor || (column == record_.columnCursor && *view_.length == 0 &&
                                          (record_.kind & kKindMorePending) == 0)) {
        view_ = SlotView{};  // the slot belongs to the value already read
        Fail(kMsgColumnOrder);
        return nullptr;
    }
    record_.columnCursor = column;
    if (Logged()) {
        fetch_log::Reopen(record_);
    }
    if (!fresh || request_.pieceLength != 0) {
        return ReadPieces(fresh, delivered);
    }
    ReadPiece();
    TakePiece();
    return ReadWhole(delivered);
}

// getValue: the value pointer, or null with the error recorded. *delivered receives the
// length delivered (characters of text), -2 for NULL and after a failure.
const void* GetValue(KRHANDLE handle, const Request& request, int32_t* delivered) {
    *delivered = kNull;
    const int entry = CheckColumn(handle, true, request.column);
    if (entry == 0) {
        return nullptr;
    }
    HandleRecord& record = Handle(handle);
    if ((record.kind & kKindNoCurrentRow) != 0 || record.columnTable.empty()) {
        RecordError(entry, kNoRow);
        return nullptr;
    }
    ValueReader reader(entry, handle, request);
    const void* value = nullptr;
    try {
        value = reader.Read(delivered);
    } catch (const KrError& error) {
        RecordError(entry, error.code);
        value = nullptr;
    } catch (const std::bad_alloc&) {
        RecordError(entry, kOutOfMemory);
        value = nullptr;
    }
    ApplicationEntry& application = Application(entry);
    if (value == nullptr) {
        reader.EmptySlot();
        *delivered = kNull;
        if (application.lastError == 0) {
            RecordError(entry, kNull);
        }
    }
    record.lastLength = application.lastError == kCut ? kCut : *delivered;
    return value;
}

Request TextRequest(
    void* out, int16_t column, const char* mask, const char* dateMask, uint16_t pieceLength) {
    return Request{out, BCV_CHAR, 0, column, mask, dateMask, pieceLength};
}

// krDataLen after a multi-column read: the total length, on a statement of the task.
void SetJoinedLength(int entry, KRHANDLE statement, int32_t length) {
    if (statement < 1 || statement > kHandleCount) {
        return;
    }
    HandleRecord& record = Handle(statement);
    if ((record.kind & kKindInUse) != 0 && (record.kind & kKindStatement) != 0 &&
        record.owner == entry) {
        record.lastLength = length;
    }
}

template <class T>
T TypedValue(KRHANDLE statement, int16_t column, int16_t type) {
    int32_t delivered = 0;
    const void* value =
        GetValue(statement, Request{nullptr, type, 0, column, nullptr, nullptr, 0}, &delivered);
    T result{};
    if (value != nullptr && Application(CallerEntry()).lastError == 0) {
        std::memcpy(&result, value, sizeof result);
    }
    return result;
}

}  // namespace

const char* ValChar(KRHANDLE statement, int16_t column, const char* mask, uint16_t pieceLength) {
    int32_t delivered = 0;
    return static_cast<const char*>(
        GetValue(statement, TextRequest(nullptr, column, mask, mask, pieceLength), &delivered));
}

int16_t ValCharBuf(
    KRHANDLE statement, char* buffer, int16_t column, const char* mask, uint16_t pieceLength) {
    if (buffer != nullptr) {
        buffer[0] = '\0';  // whatever happens, never the previous text
    }
    int32_t delivered = 0;
    GetValue(statement, TextRequest(buffer, column, mask, mask, pieceLength), &delivered);
    return Application(CallerEntry()).lastError;
}

const char* ValMultiChar(KRHANDLE statement,
                         int16_t firstColumn,
                         int16_t lastColumn,
                         const char* mask,
                         const char* dateMask,
                         const char* separator) {
    const int entry = FindApplication(true);
    if (entry == 0) {
        return nullptr;
    }
    ApplicationEntry& application = Application(entry);
    application.lastError = 0;
    std::unique_ptr<TextBuffer> joined = TextBuffer::Create(kMultiCapacity, kMultiGrowth);
    if (!joined) {
        RecordError(entry, kOutOfMemory);
        return nullptr;
    }
    bool cut = false;
    for (int16_t column = firstColumn; column <= lastColumn; ++column) {
        int32_t delivered = 0;
        const void* text =
            GetValue(statement, TextRequest(nullptr, column, mask, dateMask, 0), &delivered);
        if (application.lastError < kNull || application.lastError > 0) {
            break;
        }
        // A cut value keeps the text delivered; the warning is given for the whole.
        cut = cut || application.lastError == kCut;
        application.lastError = 0;
        if (text != nullptr && delivered > 0 &&
            !joined->Append(static_cast<const char*>(text), static_cast<size_t>(delivered))) {
            RecordError(entry, kOutOfMemory);
            return nullptr;
        }
        if (column != lastColumn && separator != nullptr && !joined->Append(separator, 1)) {
            RecordError(entry, kOutOfMemory);
            return nullptr;
        }
        if (column == INT16_MAX) {
            break;
        }
    }
    if (cut && application.lastError == 0) {
        RecordError(entry, kCut);
    }
    SetJoinedLength(entry, statement, static_cast<int32_t>(joined->length()));
    application.returnText = std::move(joined);
    return application.returnText->data();
}

int16_t ValMultiCharBuf(KRHANDLE statement,
                        char* buffer,
                        int16_t firstColumn,
                        int16_t lastColumn,
                        const char* mask,
                        const char* dateMask,
                        const char* separator) {
    const int entry = FindApplication(true);
    if (entry == 0) {
        return kMsgTooManyApplications;
    }
    ApplicationEntry& application = Application(entry);
    application.lastError = 0;
    if (buffer == nullptr) {
        return 0;
    }
    // Each text is written in place, separators between them; the buffer is terminated
    // wherever the loop ends (never before its start, even when no column was delivered).
    size_t position = 0;
    buffer[0] = '\0';
    bool cut = false;
    for (int16_t column = firstColumn; column <= lastColumn; ++column) {
        if (column != firstColumn && separator != nullptr) {
            buffer[position++] = *separator;
            buffer[position] = '\0';
        }
        int32_t delivered = 0;
        GetValue(statement, TextRequest(buffer + position, column, mask, dateMask, 0), &delivered);
        if (application.lastError < kNull || application.lastError > 0) {
            break;
        }
        cut = cut || application.lastError == kCut;
        application.lastError = 0;
        position += std::strlen(buffer + position);
        if (column == INT16_MAX) {
            break;
        }
    }
    buffer[position] = '\0';
    if (cut && application.lastError == 0) {
        RecordError(entry, kCut);
    }
    SetJoinedLength(entry, statement, static_cast<int32_t>(position));
    return application.lastError;
}

int16_t ValInt(KRHANDLE statement, int16_t column) {
    return TypedValue<int16_t>(statement, column, BCV_INT16);
}

int32_t ValLong(KRHANDLE statement, int16_t column) {
    return TypedValue<int32_t>(statement, column, BCV_INT32);
}

float ValFloat(KRHANDLE statement, int16_t column) {
    return TypedValue<float>(statement, column, BCV_FLOAT32);
}

double ValDouble(KRHANDLE statement, int16_t column) {
    return TypedValue<double>(statement, column, BCV_FLOAT64);
}

const uint8_t* ValDecimal(KRHANDLE statement, int16_t column, int16_t precision, int16_t scale) {
    int32_t delivered = 0;
    const void* value = GetValue(
        statement,
        Request{nullptr, BCV_DECIMAL, DecimalWidth(precision, scale), column, nullptr, nullptr, 0},
        &delivered);
    // A NULL has no digits to hand out.
    return Application(CallerEntry()).lastError == 0 ? static_cast<const uint8_t*>(value) : nullptr;
}

int16_t ValDecimalBuf(
    KRHANDLE statement, uint8_t* buffer, int16_t column, int16_t precision, int16_t scale) {
    int32_t delivered = 0;
    GetValue(
        statement,
        Request{buffer, BCV_DECIMAL, DecimalWidth(precision, scale), column, nullptr, nullptr, 0},
        &delivered);
    return Application(CallerEntry()).lastError;
}

int32_t DataLen(KRHANDLE statement) {
    const int entry = CheckHandle(statement, kKindStatement);
    if (entry == 0) {
        return TaskCall::Refused();
    }
    return Handle(statement).lastLength;
}

}  // namespace krlib
