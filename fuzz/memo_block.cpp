// Harness for memo files: the input is nine bytes of choices followed by the whole memo
// file. Choice byte: bits 0-1 the form (dBASE III .DBT, dBASE IV .DBT, FoxPro .FPT), bit 2
// OEM text, bits 3-5 the size of the read pieces, bit 6 whether reads are remembered, bit 7
// a long memo to write; then two block numbers (32 bits, low byte first). The file is opened
// through the memo layer, the memos at both blocks and at blocks 1 and 2 are read in pieces
// and copied into a fresh file of the same form as PACK does, and a memo is written over
// the first block's reference and read back. Reads and copies end or give 1203; a copied
// memo reads as its original, a written memo reads back as written, and the file grows by
// no more than the memo needs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"

namespace {

using namespace krdbf;
using namespace krdbf::storage;

constexpr uint32_t kPieceSizes[] = {1, 7, 64, 100, 512, 513, 4096, 65536};

struct Choices {
    MemoFormat format = MemoFormat::Dbt3;
    bool oem = false;
    uint32_t pieceSize = 1;
    bool remember = false;
    bool longMemo = false;
    uint32_t blocks[2] = {};
};

Choices TakeChoices(const uint8_t*& data, size_t& size) {
    Choices choices;
    const uint32_t bits = fuzz::TakeLe(data, size, 1);
    const MemoFormat formats[] = {MemoFormat::Dbt3, MemoFormat::Dbt4, MemoFormat::Fpt,
                                  MemoFormat::Fpt};
    choices.format = formats[bits & 3];
    choices.oem = (bits & 0x04) != 0;
    choices.pieceSize = kPieceSizes[(bits >> 3) & 7];
    choices.remember = (bits & 0x40) != 0;
    choices.longMemo = (bits & 0x80) != 0;
    choices.blocks[0] = fuzz::TakeLe(data, size, 4);
    choices.blocks[1] = fuzz::TakeLe(data, size, 4);
    return choices;
}

// Reads the memo of reference to its end in pieces; its length, or -1 for no memo.
int64_t ReadMemo(MemoFile& memo, const char* reference, const Choices& choices) {
    std::vector<char> buffer(choices.pieceSize);
    MemoReadState state;
    int32_t result = memo.Read(state, reference, buffer.data(), choices.pieceSize, choices.remember,
                               choices.oem);
    int64_t length = 0;
    while (result == kMemoMore) {
        length += choices.pieceSize;
        KR_FUZZ_CHECK(length <= int64_t{0xFFFFFFFF});  // every read moves on
        result = memo.Read(state, nullptr, buffer.data(), choices.pieceSize, choices.remember,
                           choices.oem);
    }
    if (result == kMemoNull) {
        return -1;
    }
    KR_FUZZ_CHECK(result >= 0 && static_cast<uint32_t>(result) <= choices.pieceSize);
    return length + result;
}

// The whole text of the memo at block in one read into a buffer larger than the file (a
// memo's bytes all lie in its file); empty for no memo. Raises 1203 as Read does.
std::string ReadAtOnce(MemoFile& memo, uint32_t block, uint64_t fileSize, bool oem) {
    char reference[10];
    FormatMemoReference(block, reference);
    std::vector<char> buffer(fileSize + 16);
    MemoReadState state;
    const int32_t result =
        memo.Read(state, reference, buffer.data(), static_cast<uint32_t>(buffer.size()), true, oem);
    KR_FUZZ_CHECK(result != kMemoMore);
    return result == kMemoNull ? std::string() : std::string(buffer.data(), result);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::SetUpProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Choices choices = TakeChoices(data, size);
    const bool fpt = choices.format == MemoFormat::Fpt;
    const std::string host = fpt ? "T.FPT" : "T.DBT";
    const std::string copyHost = fpt ? "X.FPT" : "X.DBT";
    fuzz::WriteHostFile(host, data, size);
    MemoOpenOptions options;
    options.format = choices.format;
    options.tableBaseName = "T";
    std::unique_ptr<MemoFile> memo;
    try {
        memo = MemoFile::Open("C:\\" + host, options);
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(error.messageId == kMsgMemoReadError);
        fuzz::RemoveHostFile(host);
        return 0;
    }
    KR_FUZZ_CHECK(memo->blockSize() > 0);

    // Reads and PACK's copy.
    MemoFile::Create("C:\\" + copyHost, choices.format, "X",
                     static_cast<uint16_t>(std::min<uint32_t>(memo->blockSize(), 0xFFFF)));
    MemoOpenOptions copyOptions;
    copyOptions.format = choices.format;
    copyOptions.tableBaseName = "X";
    std::unique_ptr<MemoFile> copy = MemoFile::Open("C:\\" + copyHost, copyOptions);
    for (uint32_t block : {choices.blocks[0], choices.blocks[1], 1u, 2u}) {
        char reference[10];
        FormatMemoReference(block, reference);
        KR_FUZZ_CHECK(ParseMemoReference(reference) == block);
        try {
            (void)ReadMemo(*memo, reference, choices);
        } catch (const DriverError& error) {
            KR_FUZZ_CHECK(error.messageId == kMsgMemoReadError);
        }
        try {
            const uint32_t copied = memo->CopyMemoTo(block, *copy);
            KR_FUZZ_CHECK(block != 0 || copied == 0);
            if (copied != 0) {
                // The copy reads as the original does.
                const std::string original = ReadAtOnce(*memo, block, size, choices.oem);
                const std::string copiedText =
                    ReadAtOnce(*copy, copied, fuzz::HostFileSize(copyHost), choices.oem);
                KR_FUZZ_CHECK(copiedText == original);
            }
        } catch (const DriverError& error) {
            KR_FUZZ_CHECK(error.messageId == kMsgMemoReadError);
        }
    }
    copy.reset();

    // A memo written over the first block's reference reads back as written.
    std::string value(choices.longMemo ? 3 * 512 + 17 : 11, ' ');
    for (size_t index = 0; index < value.size(); ++index) {
        value[index] = static_cast<char>('a' + index % 26);
    }
    const uint64_t before = fuzz::HostFileSize(host);
    char field[10];
    FormatMemoReference(choices.blocks[0], field);
    bool written = false;
    try {
        (void)memo->Write(value, field, choices.oem);
        written = true;
    } catch (const DriverError& error) {
        KR_FUZZ_CHECK(error.messageId == kMsgMemoReadError);
    }
    if (written) {
        std::vector<char> back(value.size() + 64);
        MemoReadState state;
        const int32_t length = memo->Read(state, field, back.data(),
                                          static_cast<uint32_t>(back.size()), false, choices.oem);
        KR_FUZZ_CHECK(length == static_cast<int32_t>(value.size()));
        KR_FUZZ_CHECK(std::memcmp(back.data(), value.data(), value.size()) == 0);
    }
    memo.reset();
    // The memo, its block header and end marks, rounded up to at most two 64 KB blocks.
    KR_FUZZ_CHECK(fuzz::HostFileSize(host) <= before + value.size() + 2 * 65536 + 1024);
    fuzz::RemoveHostFile(host);
    fuzz::RemoveHostFile(copyHost);
    return 0;
}
