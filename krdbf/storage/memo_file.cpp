// Memo files: opening with the block size from the header, piecewise reading of the three
// block forms into a caller's buffer, writing with block reuse, creation and PACK's copy.
// Every offset and length that comes from a file is checked against the file's size before
// it is used, so a damaged memo file gives 1203 and never a read past its end.
#include "krdbf/storage/memo_file.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/assert.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/file_names.h"
#include "krdbf/storage/memo_format.h"
#include "platform/clock.h"
#include "platform/codepage.h"

namespace krdbf::storage {

namespace mf = memo_format;

namespace {

// A read refused with 1508 while the header is read is repeated this often, with a short
// wait between; the DOS layer itself never refuses reads inside another handle's lock.
constexpr int kHeaderReadAttempts = 4;
constexpr uint32_t kHeaderRetryWaitMs = 20;
// Piece size of .DBT reading.
constexpr uint32_t kDbtPieceSize = 512;
// How far past the last block begun a memo file's next free block may lie.
constexpr uint64_t kNextFreeSlackBlocks = 1;
// Longest memo a piecewise read can continue (the remaining count is a signed 32-bit word).
constexpr int64_t kMaxPieceCount = 0x7FFFFFFF;

[[noreturn]] void RaiseDamaged() {
    RaiseErrorId(kMsgMemoReadError);
}

void RaiseIfFailed(uint16_t message) {
    if (message != 0) {
        RaiseErrorId(message);
    }
}

uint64_t CeilDiv(uint64_t value, uint64_t divisor) {
    return (value + divisor - 1) / divisor;
}

bool IsDbt(MemoFormat format) {
    return format != MemoFormat::Fpt;
}

// The bytes a memo occupies in front of and after its text, per written form.
uint32_t BlockOverhead(MemoFormat format) {
    return format == MemoFormat::Dbt3 ? mf::kDbt3EndMarkCount : mf::kDbt4BlockHeaderSize;
}

std::string UpperAnsi(std::string_view text) {
    std::string upper(text);
    platform::AnsiUpperBuff(upper.data(), upper.size());
    return upper;
}

}  // namespace

MemoFormat MemoFormatForVersion(uint8_t versionByte) {
    if (versionByte == 0xF5) {
        return MemoFormat::Fpt;
    }
    return (versionByte & 0x08) != 0 ? MemoFormat::Dbt4 : MemoFormat::Dbt3;
}

std::string MemoFileName(std::string_view tableFileName, MemoFormat format) {
    std::string name(tableFileName);
    if (format == MemoFormat::Fpt) {
        if (name.size() >= 3) {
            name.replace(name.size() - 3, 3, "FPT");
        }
    } else if (!name.empty()) {
        name.back() = 'T';
    }
    return name;
}

uint32_t ParseMemoReference(const char* reference, size_t width) {
    uint64_t block = 0;
    for (size_t index = 0; index < width; ++index) {
        const char c = reference[index];
        if (c >= '0' && c <= '9') {
            block = block * 10 + static_cast<uint64_t>(c - '0');
            if (block > 0xFFFFFFFFu) {
                return 0xFFFFFFFFu;
            }
        }
    }
    return static_cast<uint32_t>(block);
}

void FormatMemoReference(uint32_t block, char* field, size_t width) {
    std::fill(field, field + width, ' ');
    size_t position = width;
    for (uint32_t rest = block; rest != 0; rest /= 10) {
        if (position == 0) {
            std::fill(field, field + width, '*');  // more digits than the field has room for
            return;
        }
        field[--position] = static_cast<char>('0' + rest % 10);
    }
}

// ---- open, create, close --------------------------------------------------------------

MemoFile::MemoFile(std::string fileName, MemoFormat format, platform::dos::Handle handle)
    : fileName_(std::move(fileName)), format_(format), handle_(handle) {}

MemoFile::~MemoFile() {
    (void)CloseFile(handle_);
}

std::unique_ptr<MemoFile> MemoFile::Open(const std::string& fileName,
                                         const MemoOpenOptions& options) {
    uint16_t openOptions = 0;
    if (!options.readOnly) {
        openOptions |= kOpenReadWrite;
    }
    if (options.exclusive) {
        openOptions |= kOpenExclusive;
    }
    std::string name = fileName;
    platform::dos::Handle handle = 0;
    uint16_t dosError = 0;
    uint16_t message = OpenFile(&name, openOptions, &handle, &dosError);
    if (message != 0) {
        // A refused open names the DOS cause (file not found, access denied, ...); a name
        // the checks refused keeps the check's own message.
        RaiseError(dosError != 0 ? MapDosError(dosError) : message, fileName);
    }
    std::unique_ptr<MemoFile> file(new MemoFile(fileName, options.format, handle));

    const bool fpt = options.format == MemoFormat::Fpt;
    std::array<uint8_t, mf::kDbtHeaderReadSize> header{};
    const uint32_t offset = fpt ? mf::kFptHeaderReadOffset : 0;
    const uint32_t length = fpt ? mf::kFptHeaderReadSize : mf::kDbtHeaderReadSize;
    uint32_t count = 0;
    for (int attempt = 1;; ++attempt) {
        message = ReadAt(handle, offset, header.data(), length, &count);
        if (message != kMsgAccessDenied || attempt == kHeaderReadAttempts) {
            break;
        }
        platform::SleepMilliseconds(kHeaderRetryWaitMs << attempt);
    }
    RaiseIfFailed(message);

    if (fpt) {
        if (count < length) {
            RaiseDamaged();
        }
        file->blockSize_ = mf::LoadBe16(header.data() + mf::kFptBlockSizeOffset - offset);
    } else {
        file->blockSize_ = mf::kDefaultBlockSize;
        if (count == mf::kDbtHeaderReadSize &&
            header[mf::kDbtSignatureOffset] == mf::kDbtSignature[0] &&
            header[mf::kDbtSignatureOffset + 1] == mf::kDbtSignature[1]) {
            const char* stored =
                reinterpret_cast<const char*>(header.data()) + mf::kDbtTableNameOffset;
            size_t storedLength = 0;
            while (storedLength < mf::kDbtTableNameSize && stored[storedLength] != '\0') {
                ++storedLength;
            }
            if (UpperAnsi({stored, storedLength}) == UpperAnsi(options.tableBaseName)) {
                file->blockSize_ = mf::LoadLe16(header.data() + mf::kDbtBlockSizeOffset);
            }
        }
    }
    if (file->blockSize_ == 0) {
        RaiseDamaged();
    }
    return file;
}

void MemoFile::Create(const std::string& fileName,
                      MemoFormat format,
                      std::string_view tableBaseName,
                      uint16_t blockSize) {
    std::string name = fileName;
    platform::dos::Handle rawHandle = 0;
    uint16_t message = OpenFile(&name, kOpenCreate | kOpenReadWrite, &rawHandle);
    if (message != 0) {
        RaiseError(message, fileName);
    }
    FileHandle handle(rawHandle);
    std::string header;
    switch (format) {
        case MemoFormat::Dbt3: {
            // A whole block 0, so that readers that take the header block as a block find it.
            header.assign(mf::kDefaultBlockSize, '\0');
            auto* bytes = reinterpret_cast<uint8_t*>(header.data());
            mf::StoreLe32(bytes + mf::kDbtNextFreeOffset, 1);
            bytes[mf::kDbt3VersionOffset] = mf::kDbt3Version;
            break;
        }
        case MemoFormat::Dbt4: {
            header.assign(mf::kDefaultBlockSize, '\0');
            auto* bytes = reinterpret_cast<uint8_t*>(header.data());
            mf::StoreLe32(bytes + mf::kDbtNextFreeOffset, 1);
            std::string base = UpperAnsi(tableBaseName.substr(0, mf::kDbtTableNameSize - 1));
            std::copy(base.begin(), base.end(), header.begin() + mf::kDbtTableNameOffset);
            bytes[mf::kDbtSignatureOffset] = mf::kDbtSignature[0];
            bytes[mf::kDbtSignatureOffset + 1] = mf::kDbtSignature[1];
            mf::StoreLe16(bytes + mf::kDbtBlockSizeOffset, blockSize);
            // The header fills block 0; with blocks smaller than 512 bytes it spans more.
            uint32_t first = static_cast<uint32_t>(CeilDiv(mf::kDefaultBlockSize, blockSize));
            mf::StoreLe32(bytes + mf::kDbtNextFreeOffset, first);
            break;
        }
        case MemoFormat::Fpt: {
            header.assign(mf::kFptHeaderSize, '\0');
            auto* bytes = reinterpret_cast<uint8_t*>(header.data());
            uint32_t first = static_cast<uint32_t>(CeilDiv(mf::kFptHeaderSize, blockSize));
            mf::StoreBe32(bytes + mf::kFptNextFreeOffset, first);
            mf::StoreBe16(bytes + mf::kFptBlockSizeOffset, blockSize);
            break;
        }
    }
    // A header that cannot be written leaves no file behind.
    uint16_t failed = WriteAt(handle.Get(), 0, header.data(), static_cast<uint32_t>(header.size()));
    uint16_t closed = handle.Close();
    if (failed == 0) {
        failed = closed;
    }
    if (failed != 0) {
        (void)DeleteFile(fileName);
        RaiseErrorId(failed);
    }
}

// ---- file access ------------------------------------------------------------------------

uint64_t MemoFile::FileSize() const {
    int64_t size = 0;
    uint16_t dosError = platform::dos::FileSize(handle_, &size);
    RaiseIfFailed(MapDosError(dosError));
    return static_cast<uint64_t>(size);
}

uint32_t MemoFile::ReadBytes(uint64_t offset, void* buffer, uint32_t length) const {
    uint32_t count = 0;
    RaiseIfFailed(ReadAt(handle_, static_cast<int64_t>(offset), buffer, length, &count));
    return count;
}

void MemoFile::WriteBytes(uint64_t offset, const void* buffer, uint32_t length) const {
    if (offset + length > 0xFFFFFFFFu) {
        // A DOS file ends at 4 GB; a memo that would run past it has no valid place.
        RaiseDamaged();
    }
    RaiseIfFailed(WriteAt(handle_, static_cast<int64_t>(offset), buffer, length));
}

uint32_t MemoFile::ReadNextFree() const {
    std::array<uint8_t, 4> bytes{};
    if (ReadBytes(0, bytes.data(), 4) < 4) {
        RaiseDamaged();
    }
    return IsDbt(format_) ? mf::LoadLe32(bytes.data()) : mf::LoadBe32(bytes.data());
}

void MemoFile::WriteNextFree(uint32_t block) const {
    std::array<uint8_t, 4> bytes{};
    if (IsDbt(format_)) {
        mf::StoreLe32(bytes.data(), block);
    } else {
        mf::StoreBe32(bytes.data(), block);
    }
    WriteBytes(0, bytes.data(), 4);
}

uint64_t MemoFile::FirstDataOffset() const {
    // Block 0 of a .DBT is the header; an .FPT header fills the first 512 bytes, whatever
    // the block size.
    return IsDbt(format_) ? blockSize_ : mf::kFptHeaderSize;
}

// ---- reading ------------------------------------------------------------------------------

int32_t MemoFile::Read(MemoReadState& state,
                       const char* reference,
                       char* destination,
                       uint32_t size,
                       bool remember,
                       bool oemData) {
    const bool first = reference != nullptr;
    uint64_t offset = 0;
    if (first) {
        uint32_t block = ParseMemoReference(reference);
        if (block == 0) {
            return kMemoNull;
        }
        memoBlock_ = block;
        memoLength_ = 0;
        offset = uint64_t{block} * blockSize_;
        if (offset < FirstDataOffset() || offset >= FileSize()) {
            RaiseDamaged();
        }
    }
    if (format_ == MemoFormat::Fpt) {
        return ReadFpt(state, first, offset, destination, size, oemData);
    }
    return ReadDbt(state, first, offset, destination, size, remember, oemData);
}

int32_t MemoFile::ReadFpt(MemoReadState& state,
                          bool first,
                          uint64_t offset,
                          char* destination,
                          uint32_t size,
                          bool oemData) {
    uint64_t textOffset = state.position;
    uint64_t remaining = state.remaining < 0 ? 0 : static_cast<uint32_t>(state.remaining);
    if (first) {
        std::array<uint8_t, mf::kFptBlockHeaderSize> header{};
        if (ReadBytes(offset, header.data(), mf::kFptBlockHeaderSize) < mf::kFptBlockHeaderSize) {
            RaiseDamaged();
        }
        uint32_t length = mf::LoadBe32(header.data() + mf::kFptLengthOffset);
        if (length == 0) {
            return kMemoNull;
        }
        textOffset = offset + mf::kFptBlockHeaderSize;
        // The length is the file's word: a memo that would run past the end is damaged.
        if (length > FileSize() - textOffset || length > kMaxPieceCount) {
            RaiseDamaged();
        }
        remaining = length;
        memoLength_ = length;
    }
    uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(remaining, size));
    if (piece > 0 && ReadBytes(textOffset, destination, piece) < piece) {
        RaiseDamaged();
    }
    if (oemData) {
        platform::OemToAnsiBuff(destination, destination, piece);
    }
    if (piece == remaining) {
        return static_cast<int32_t>(piece);
    }
    state.position = static_cast<uint32_t>(textOffset + piece);
    state.remaining = static_cast<int32_t>(remaining - piece);
    return kMemoMore;
}

int32_t MemoFile::ReadDbt(MemoReadState& state,
                          bool first,
                          uint64_t offset,
                          char* destination,
                          uint32_t size,
                          bool remember,
                          bool oemData) {
    // A window over the file, refilled in 512-byte pieces; a piece that comes back empty
    // inside a memo means the file ends before the memo does.
    std::array<uint8_t, kDbtPieceSize> piece{};
    uint64_t pieceStart = 0;
    uint32_t pieceLength = 0;
    auto byteAt = [&](uint64_t position) -> uint8_t {
        if (position < pieceStart || position >= pieceStart + pieceLength) {
            pieceStart = position;
            pieceLength = ReadBytes(position, piece.data(), kDbtPieceSize);
            if (pieceLength == 0) {
                RaiseDamaged();
            }
        }
        return piece[position - pieceStart];
    };

    uint64_t position = state.position;
    int64_t count = state.remaining;  // -1: ended by 0x1A only
    if (first) {
        position = offset;
        count = -1;
        (void)byteAt(offset);  // loads the first piece
        if (pieceLength >= mf::kDbt4BlockHeaderSize &&
            std::equal(std::begin(mf::kDbt4BlockMarker), std::end(mf::kDbt4BlockMarker),
                       piece.begin())) {
            uint32_t stored = mf::LoadLe32(piece.data() + mf::kDbt4LengthOffset);
            // A length below the block header's own 8 bytes leaves no text.
            count = stored < mf::kDbt4BlockHeaderSize ? 0 : stored - mf::kDbt4BlockHeaderSize;
            position = offset + mf::kDbt4BlockHeaderSize;
            if (static_cast<uint64_t>(count) > FileSize() - position || count > kMaxPieceCount) {
                RaiseDamaged();
            }
            memoLength_ = static_cast<uint32_t>(count);
        }
    }

    uint32_t delivered = 0;
    for (;;) {
        if (count == 0) {
            break;
        }
        uint8_t c = byteAt(position);
        if (c == mf::kMemoEndMark) {
            break;
        }
        if (c == mf::kSoftBreak && count != 1 && byteAt(position + 1) == mf::kSoftBreakFollower) {
            position += 2;
            if (count > 0) {
                count -= 2;
            }
            continue;
        }
        if (delivered == size) {
            if (remember) {
                state.position = static_cast<uint32_t>(position);
                state.remaining = static_cast<int32_t>(count);
            }
            return kMemoMore;
        }
        destination[delivered++] = static_cast<char>(oemData ? platform::OemToAnsiChar(c) : c);
        ++position;
        if (count > 0) {
            --count;
        } else {
            ++memoLength_;
        }
    }
    return static_cast<int32_t>(delivered);
}

// ---- writing ------------------------------------------------------------------------------

uint32_t MemoFile::AppendBlock(bool* updateHeader) const {
    uint32_t nextFree = ReadNextFree();
    *updateHeader = true;
    uint64_t end = std::max<uint64_t>(CeilDiv(FileSize(), blockSize_), 1);
    if (format_ == MemoFormat::Dbt4) {
        // dBASE IV keeps a chain of freed blocks headed at offset 0: only while the header
        // points at the end of the file is it the place to append (and then it moves on).
        if (nextFree != end) {
            *updateHeader = false;
            if (end > 0xFFFFFFFFu) {
                RaiseDamaged();
            }
            return static_cast<uint32_t>(end);
        }
    }
    // Writers leave the next free block at most one block past the last block begun (a
    // memo that fills its last block exactly without padding). A header pointing further
    // is damaged: writing there would leave a hole of up to 4 GB in the file.
    if (nextFree > end + kNextFreeSlackBlocks) {
        RaiseDamaged();
    }
    return nextFree;
}

void MemoFile::WriteMemoAt(uint32_t block, std::string_view stored, uint32_t type) const {
    uint64_t offset = uint64_t{block} * blockSize_;
    if (block == 0 || offset < FirstDataOffset()) {
        RaiseDamaged();
    }
    std::string bytes;
    bytes.reserve(stored.size() + mf::kDbt4BlockHeaderSize);
    switch (format_) {
        case MemoFormat::Dbt3:
            bytes.append(stored);
            bytes.append(mf::kDbt3EndMarkCount, static_cast<char>(mf::kMemoEndMark));
            break;
        case MemoFormat::Dbt4: {
            std::array<uint8_t, mf::kDbt4BlockHeaderSize> header{};
            std::copy(std::begin(mf::kDbt4BlockMarker), std::end(mf::kDbt4BlockMarker),
                      header.begin());
            mf::StoreLe32(header.data() + mf::kDbt4LengthOffset,
                          static_cast<uint32_t>(stored.size() + mf::kDbt4BlockHeaderSize));
            bytes.append(reinterpret_cast<const char*>(header.data()), header.size());
            bytes.append(stored);
            break;
        }
        case MemoFormat::Fpt: {
            std::array<uint8_t, mf::kFptBlockHeaderSize> header{};
            mf::StoreBe32(header.data() + mf::kFptTypeOffset, type);
            mf::StoreBe32(header.data() + mf::kFptLengthOffset,
                          static_cast<uint32_t>(stored.size()));
            bytes.append(reinterpret_cast<const char*>(header.data()), header.size());
            bytes.append(stored);
            break;
        }
    }
    WriteBytes(offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

bool MemoFile::Write(std::string_view value, char* field, bool oemData) {
    if (value.empty()) {
        FormatMemoReference(0, field);
        return false;
    }
    if (value.size() > 0xFFFFFFFFu - 2 * blockSize_ - mf::kDbt4BlockHeaderSize) {
        RaiseDamaged();
    }
    // The caller's value may serve several rows: convert a copy, never the value itself.
    std::string text(value);
    if (oemData) {
        platform::AnsiToOemBuff(text.data(), text.data(), text.size());
    }
    const uint64_t needed = (text.size() + BlockOverhead(format_)) / blockSize_ + 1;
    const uint32_t present = ParseMemoReference(field);
    const uint64_t occupied = uint64_t{memoLength_} / blockSize_ + 1;
    const bool lastRead = present != 0 && present == memoBlock_;

    const bool inFile = present != 0 && uint64_t{present} * blockSize_ >= FirstDataOffset() &&
                        uint64_t{present} * blockSize_ < FileSize();
    if (inFile && (needed == 1 || (lastRead && occupied >= needed))) {
        WriteMemoAt(present, text, mf::kFptTypeText);
        FormatMemoReference(present, field);
        return false;
    }
    bool updateHeader = false;
    const uint32_t appendAt = AppendBlock(&updateHeader);
    // The memo just read that ends where the free space starts grows in place.
    const uint32_t block =
        (inFile && lastRead && present + occupied == appendAt) ? present : appendAt;
    if (block == 0) {
        RaiseDamaged();
    }
    WriteMemoAt(block, text, mf::kFptTypeText);
    if (updateHeader) {
        if (block + needed > 0xFFFFFFFFu) {
            RaiseDamaged();
        }
        WriteNextFree(static_cast<uint32_t>(block + needed));
    }
    FormatMemoReference(block, field);
    return true;
}

// ---- copying (PACK) -------------------------------------------------------------------------

std::string MemoFile::ReadRaw(uint32_t block, uint32_t* type) {
    *type = mf::kFptTypeText;
    const uint64_t offset = uint64_t{block} * blockSize_;
    const uint64_t fileSize = FileSize();
    if (offset < FirstDataOffset() || offset >= fileSize) {
        RaiseDamaged();
    }
    std::array<uint8_t, 8> header{};
    uint32_t headerCount = ReadBytes(offset, header.data(), 8);
    uint64_t textOffset = offset;
    uint64_t length = 0;
    bool known = false;
    if (format_ == MemoFormat::Fpt) {
        if (headerCount < mf::kFptBlockHeaderSize) {
            RaiseDamaged();
        }
        *type = mf::LoadBe32(header.data() + mf::kFptTypeOffset);
        length = mf::LoadBe32(header.data() + mf::kFptLengthOffset);
        textOffset = offset + mf::kFptBlockHeaderSize;
        known = true;
    } else if (headerCount == 8 && std::equal(std::begin(mf::kDbt4BlockMarker),
                                              std::end(mf::kDbt4BlockMarker), header.begin())) {
        uint32_t stored = mf::LoadLe32(header.data() + mf::kDbt4LengthOffset);
        length = stored < mf::kDbt4BlockHeaderSize ? 0 : stored - mf::kDbt4BlockHeaderSize;
        textOffset = offset + mf::kDbt4BlockHeaderSize;
        known = true;
    }
    std::string text;
    if (known) {
        if (length > fileSize - textOffset) {
            RaiseDamaged();
        }
        text.resize(length);
        if (length > 0 &&
            ReadBytes(textOffset, text.data(), static_cast<uint32_t>(length)) < length) {
            RaiseDamaged();
        }
        return text;
    }
    // dBASE III form: up to the first 0x1A, which the file must hold.
    std::array<char, kDbtPieceSize> piece{};
    for (uint64_t position = offset;;) {
        uint32_t count = ReadBytes(position, piece.data(), kDbtPieceSize);
        if (count == 0) {
            RaiseDamaged();
        }
        auto end =
            std::find(piece.begin(), piece.begin() + count, static_cast<char>(mf::kMemoEndMark));
        text.append(piece.data(), end);
        if (end != piece.begin() + count) {
            return text;
        }
        position += count;
    }
}

uint32_t MemoFile::AppendRaw(std::string_view bytes, uint32_t type) {
    bool updateHeader = false;
    uint32_t block = AppendBlock(&updateHeader);
    if (block == 0) {
        RaiseDamaged();
    }
    WriteMemoAt(block, bytes, type);
    uint64_t blocks = CeilDiv(bytes.size() + BlockOverhead(format_), blockSize_);
    if (updateHeader) {
        if (block + blocks > 0xFFFFFFFFu) {
            RaiseDamaged();
        }
        WriteNextFree(static_cast<uint32_t>(block + blocks));
    }
    return block;
}

uint32_t MemoFile::CopyMemoTo(uint32_t sourceBlock, MemoFile& target) {
    KR_ASSERT(IsDbt(format_) == IsDbt(target.format_));  // PACK copies within one kind
    if (sourceBlock == 0) {
        return 0;
    }
    uint32_t type = mf::kFptTypeText;
    std::string text = ReadRaw(sourceBlock, &type);
    if (text.empty() && format_ == MemoFormat::Fpt) {
        return 0;
    }
    return target.AppendRaw(text, type);
}

}  // namespace krdbf::storage
