// Tests of the memo files: names and references, the block size from each header form,
// reading the three block forms whole and in pieces, damaged files, writing with block
// reuse, creation and PACK's copy; the third-party memo files of the corpus read in place;
// and memo files written here read back by an independent xBase reader when one is present.
#include "krdbf/storage/memo_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/driver_error_testing.h"
#include "krdbf/messages.h"
#include "krdbf/storage/memo_format.h"
#include "platform/dos_test_fixture.h"
#include "tests/support/corpus.h"
#include "tests/support/peer_reader.h"

namespace krdbf::storage {
namespace {

namespace mf = memo_format;

// Builds the little-endian number used in .DBT headers and dBASE IV block headers: 1 becomes the
// bytes 01 00 00 00. StoreLe32 fills a string that already has four bytes, because it writes
// through the pointer and cannot grow the string.
std::string Le32(uint32_t value) {
    std::string bytes(4, '\0');
    mf::StoreLe32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

// The big-endian counterpart for .FPT headers and blocks: 8 becomes 00 00 00 08. Mixing the two up
// turns 8 into 0x08000000, so .FPT images use this one and .DBT images use Le32.
std::string Be32(uint32_t value) {
    std::string bytes(4, '\0');
    mf::StoreBe32(reinterpret_cast<uint8_t*>(bytes.data()), value);
    return bytes;
}

// Bytes of a memo file: a header block and memo bytes placed at block numbers.
class MemoImage {
public:
    // The block size given here only turns block numbers into offsets in Block. Nothing is written
    // into the image, so Dbt4Image and FptImage must also put the size into the header bytes
    // themselves.
    explicit MemoImage(uint32_t blockSize) : blockSize_(blockSize) {}

    // Overwrites bytes at offset and grows the image first when they do not fit; replace needs an
    // offset within the string, and the growth guarantees that. Gaps become zeros: putting two
    // bytes at 18 into a 13-byte image makes it 20 bytes long with zeros at 13 to 17. Bytes
    // already past the written range stay, which lets a test patch one header field of a finished
    // image.
    MemoImage& Put(uint64_t offset, const std::string& bytes) {
        if (bytes_.size() < offset + bytes.size()) {
            bytes_.resize(offset + bytes.size(), '\0');
        }
        bytes_.replace(offset, bytes.size(), bytes);
        return *this;
    }

    // The multiplication is done in 64 bits so that a high block number cannot wrap. With 64-byte
    // blocks, block 8 lands at 512, directly behind the .FPT header; with 512-byte blocks the same
    // place is block 1.
    MemoImage& Block(uint32_t block, const std::string& bytes) {
        return Put(uint64_t{block} * blockSize_, bytes);
    }

    // Sets the exact length of the image: it fills up with zeros, but would also cut bytes beyond
    // size. Call it after the last Put or Block whose bytes need room behind them.
    MemoImage& Pad(uint64_t size) {
        bytes_.resize(size, '\0');
        return *this;
    }

    const std::string& bytes() const { return bytes_; }

private:
    uint32_t blockSize_;
    std::string bytes_;
};

// A .DBT in dBASE III form with 512-byte blocks, next free block nextFree.
MemoImage Dbt3Image(uint32_t nextFree) {
    // The order matters little to the content but fixes the length: four bytes of next free block,
    // then zeros up to 512, so block 1 starts exactly at the end of the image.
    MemoImage image(512);
    image.Put(0, Le32(nextFree)).Pad(512);
    return image;
}

// A .DBT in dBASE IV form naming table, with blockSize.
MemoImage Dbt4Image(uint32_t nextFree, const std::string& table, uint16_t blockSize = 512) {
    // Lays out next free block at 0, the table name at 8, the signature 0x02 0x01 at 18 and the
    // block size at 20. The header takes at least 512 bytes, or one whole block when blocks are
    // larger: 1024 gives 1024 bytes, while 1 and the deliberately invalid 0 give 512.
    MemoImage image(blockSize);
    std::string size(2, '\0');
    mf::StoreLe16(reinterpret_cast<uint8_t*>(size.data()), blockSize);
    image.Put(0, Le32(nextFree)).Put(8, table).Put(18, "\x02\x01").Put(20, size);
    image.Pad(std::max<uint32_t>(512, blockSize));
    return image;
}

std::string Dbt4Block(const std::string& text) {
    // The stored length counts the eight header bytes too, so "four" is stored with length 12. The
    // explicit count of 4 for the signature is needed because its last byte is zero, and a plain C
    // string would end before it.
    return std::string("\xFF\xFF\x08\x00", 4) + Le32(static_cast<uint32_t>(text.size() + 8)) + text;
}

// An .FPT with blockSize.
MemoImage FptImage(uint32_t nextFree, uint16_t blockSize) {
    // The header is 512 bytes whatever the block size, so the first usable block number depends on
    // it: 512 / 64 = 8, or 512 for one-byte blocks. Callers pass a matching nextFree, or a wrong
    // one on purpose.
    MemoImage image(blockSize);
    std::string size(2, '\0');
    mf::StoreBe16(reinterpret_cast<uint8_t*>(size.data()), blockSize);
    image.Put(0, Be32(nextFree)).Put(6, size).Pad(512);
    return image;
}

std::string FptBlock(const std::string& text, uint32_t type = 1) {
    // Type and length are big-endian, and unlike the dBASE IV form the length counts the text
    // alone: "fox" is stored with length 3, although it takes 11 bytes in the file.
    return Be32(type) + Be32(static_cast<uint32_t>(text.size())) + text;
}

std::string Reference(uint32_t block) {
    // The field starts out as question marks, so a character that FormatMemoReference fails to
    // write shows up in a comparison. Block 7 gives nine blanks and "7", block 0 gives ten blanks.
    std::string field(10, '?');
    FormatMemoReference(block, field.data());
    return field;
}

std::string Repeat(size_t length) {
    // The letters a to z repeat with period 26, which does not divide the block size 512 or the
    // piece sizes 300 and 400. A piece that is lost, doubled or read from the wrong block
    // therefore changes the text. The pattern has no 0x1A and no 0x8D, so it cannot end a .DBT
    // memo early or form a soft break.
    std::string text(length, ' ');
    for (size_t index = 0; index < length; ++index) {
        text[index] = static_cast<char>('a' + index % 26);
    }
    return text;
}

// The message a call raises; 0 when it raises nothing.
using testing::RaisedBy;

// The whole memo at reference, read in pieces of pieceSize; nullopt for no memo.
std::optional<std::string> ReadAll(MemoFile& file,
                                   const std::string& reference,
                                   uint32_t pieceSize = 300,
                                   bool oemData = false) {
    // Runs the whole piecewise protocol: the first call passes the reference, later calls pass
    // nullptr and go on from state. A raise from Read passes through to the caller, so tests wrap
    // this helper in RaisedBy.
    MemoReadState state;
    std::string text;
    std::vector<char> buffer(pieceSize);
    const char* ref = reference.data();
    for (;;) {
        // remember must be true here, since a .DBT read stores its continuation only then; without
        // it the second call would go on from a state that was never filled.
        int32_t result = file.Read(state, ref, buffer.data(), pieceSize, true, oemData);
        ref = nullptr;
        if (result == kMemoNull) {
            return std::nullopt;
        }
        if (result == kMemoMore) {
            // kMemoMore carries no byte count, but it means that the buffer is full, so exactly
            // pieceSize bytes are taken. With pieces of 300, a memo of 700 bytes arrives as 300,
            // 300 and a final result of 100.
            text.append(buffer.data(), pieceSize);
            continue;
        }
        text.append(buffer.data(), static_cast<size_t>(result));
        return text;
    }
}

// Base for tests that put hand-made bytes into a memo file and open it through its DOS name. The
// fixture makes a file written with WriteHostFile reachable under C:, so a test can compare what
// the driver does with what is really in the file.
class MemoFileTest : public platform::dos::DosTest {
protected:
    // Writes the image and opens it shared for reading and writing. The extension follows the
    // format, and table is the base name a dBASE IV header is checked against; images that name
    // "TABLE" match the default. A further call with the same kind of format replaces the file, so
    // the earlier MemoFile should be gone by then.
    std::unique_ptr<MemoFile> OpenImage(const std::string& bytes,
                                        MemoFormat format,
                                        const char* table = "TABLE") {
        const char* name = format == MemoFormat::Fpt ? "TABLE.FPT" : "TABLE.DBT";
        WriteHostFile(name, bytes);
        return MemoFile::Open(std::string("C:\\") + name, {format, table, false, false});
    }

    // Reads the file from the host side, past the open MemoFile, so the result shows what has
    // reached the file and not what the object remembers.
    std::string Stored(MemoFormat format) const {
        return ReadHostFile(format == MemoFormat::Fpt ? "TABLE.FPT" : "TABLE.DBT");
    }
};

// ---- names and references ---------------------------------------------------------------

TEST(MemoNamesTest, NameAndFormatFollowTheTable) {
    struct Case {
        const char* table;
        uint8_t version;
        const char* memo;
        MemoFormat format;
    };

    // 0x8B has bit 0x08 set and 0x83 has not, which separates the two .DBT formats. 0xF5 has that
    // bit clear as well, so FoxPro must be recognised by the whole byte. X.ABC shows that a .DBT
    // name replaces just the last character and does not put in a fixed extension.
    const Case cases[] = {
        {"C:\\DATA\\ORDERS.DBF", 0x83, "C:\\DATA\\ORDERS.DBT", MemoFormat::Dbt3},
        {"C:\\DATA\\ORDERS.DBF", 0x8B, "C:\\DATA\\ORDERS.DBT", MemoFormat::Dbt4},
        {"C:\\DATA\\ORDERS.DBF", 0xF5, "C:\\DATA\\ORDERS.FPT", MemoFormat::Fpt},
        {"C:\\X.ABC", 0x03, "C:\\X.ABT", MemoFormat::Dbt3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        MemoFormat format = MemoFormatForVersion(c.version);
        EXPECT_EQ(format, c.format);
        EXPECT_EQ(MemoFileName(c.table, format), c.memo);
    }
}

TEST(MemoNamesTest, ReferencesReadDigitsOnly) {
    struct Case {
        const char* field;
        uint32_t block;
    };

    // "  1 2x3   " gives 123 because digits are collected across blanks and letters. 4294967295 is
    // the largest number that fits 32 bits; 9999999999 does not fit and gives that same value
    // instead of a wrapped one that could name a real block.
    const Case cases[] = {
        {"          ", 0},           {"0000000000", 0},   {"         5", 5},
        {"       123", 123},         {"  1 2x3   ", 123}, {"4294967295", 4294967295u},
        {"9999999999", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(ParseMemoReference(c.field), c.block);
    }
    // Writing is checked against literal text, since most other tests use Reference both to build
    // a field and to state what they expect. The largest block number fills all ten characters.
    EXPECT_EQ(Reference(0), "          ");
    EXPECT_EQ(Reference(7), "         7");
    EXPECT_EQ(Reference(4294967295u), "4294967295");
}

// ---- opening --------------------------------------------------------------------------------

TEST_F(MemoFileTest, BlockSizeComesFromAMatchingHeaderOnly) {
    struct Case {
        const char* name;
        std::string bytes;
        MemoFormat format;
        uint32_t blockSize;  // 0: the open raises 1203
    };

    // The .DBT cases fall back to 512 when one condition of the header check fails: another name,
    // no signature, or 23 bytes, which is one short of 24 although the size at 20 is there. A size
    // of 0 raises only because its header otherwise matches. An .FPT has no fallback, so seven
    // bytes, which lack the second size byte, raise as well.
    const Case cases[] = {
        {"created by CREATE TABLE", Le32(1), MemoFormat::Dbt3, 512},
        {"dBASE IV naming the table", Dbt4Image(1, "TABLE", 1024).bytes(), MemoFormat::Dbt4, 1024},
        {"dBASE IV name in other case", Dbt4Image(1, "table", 1024).bytes(), MemoFormat::Dbt4,
         1024},
        {"dBASE IV naming another table", Dbt4Image(1, "OTHER", 1024).bytes(), MemoFormat::Dbt4,
         512},
        {"no signature", Dbt4Image(1, "TABLE", 1024).Put(18, std::string(2, '\0')).bytes(),
         MemoFormat::Dbt4, 512},
        {"header shorter than 24 bytes", Dbt4Image(1, "TABLE", 1024).bytes().substr(0, 23),
         MemoFormat::Dbt4, 512},
        {"one byte", "\x0a", MemoFormat::Dbt3, 512},
        {"dBASE IV block size 0", Dbt4Image(1, "TABLE", 0).bytes(), MemoFormat::Dbt4, 0},
        {"FoxPro 64", FptImage(8, 64).bytes(), MemoFormat::Fpt, 64},
        {"FoxPro 1", FptImage(512, 1).bytes(), MemoFormat::Fpt, 1},
        {"FoxPro block size 0", FptImage(8, 0).bytes(), MemoFormat::Fpt, 0},
        {"FoxPro header of 7 bytes", FptImage(8, 64).bytes().substr(0, 7), MemoFormat::Fpt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<MemoFile> file;
        // The file is assigned inside the call so that RaisedBy can return the message number;
        // after a raise the pointer is still null.
        uint16_t raised = RaisedBy([&] { file = OpenImage(c.bytes, c.format); });
        if (c.blockSize == 0) {
            EXPECT_EQ(raised, kMsgMemoReadError);
        } else {
            // This has to be an ASSERT: after a raise there is no file, and the next line would
            // follow a null pointer.
            ASSERT_EQ(raised, 0);
            EXPECT_EQ(file->blockSize(), c.blockSize);
        }
    }
}

TEST_F(MemoFileTest, MissingFileRaisesTheDosErrorWithTheName) {
    // Caught by hand because RaisedBy returns just the message number, and this test also needs
    // the text of the error, which must be the file name as it was passed in.
    try {
        (void)MemoFile::Open("C:\\NONE.DBT", {MemoFormat::Dbt3, "NONE", false, false});
        FAIL() << "no raise";
    } catch (const DriverError& error) {
        EXPECT_EQ(error.messageId, kMsgFileNotFound);
        EXPECT_EQ(error.text, "C:\\NONE.DBT");
    }
}

TEST_F(MemoFileTest, SharingFollowsTheTableOpen) {
    WriteHostFile("TABLE.DBT", Dbt3Image(1).bytes());

    struct Case {
        const char* name;
        bool firstExclusive;
        bool secondExclusive;
        uint16_t raised;
    };

    // Exclusive use has to hold in both orders: an exclusive first open refuses the second, and an
    // exclusive second open is refused because the first handle is still there. The second open is
    // read-only throughout, so asking for read access alone does not get round the denial.
    const Case cases[] = {
        {"both shared", false, false, 0},
        {"first exclusive", true, false, kMsgAccessDenied},
        {"second exclusive", false, true, kMsgAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must live until the end of the loop body: sharing is judged against handles that are
        // open, so closing this one before the second open would make each case succeed.
        auto first =
            MemoFile::Open("C:\\TABLE.DBT", {MemoFormat::Dbt3, "TABLE", false, c.firstExclusive});
        std::unique_ptr<MemoFile> second;
        EXPECT_EQ(RaisedBy([&] {
                      second = MemoFile::Open("C:\\TABLE.DBT",
                                              {MemoFormat::Dbt3, "TABLE", true, c.secondExclusive});
                  }),
                  c.raised);
    }
}

TEST_F(MemoFileTest, HeaderReadRefusedOnceIsRepeated) {
    WriteHostFile("TABLE.DBT", Dbt4Image(1, "TABLE", 1024).bytes());

    struct Case {
        uint16_t dosError;
        uint16_t raised;
    };

    // An access-denied error on the header read is taken as passing, so the read is tried again
    // and the open succeeds. A general failure is not repeated and comes out as a file error.
    const Case cases[] = {
        {platform::dos::kErrAccessDenied, 0},
        {platform::dos::kErrGeneralFailure, kMsgFileIo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dosError);
        // The fault hits the next read, which is the header read of the Open below, so it must be
        // set right before that call and after the file was written.
        platform::dos::InjectFault(platform::dos::FaultOp::Read, 1, c.dosError);
        std::unique_ptr<MemoFile> file;
        EXPECT_EQ(
            RaisedBy([&] {
                file = MemoFile::Open("C:\\TABLE.DBT", {MemoFormat::Dbt4, "TABLE", false, false});
            }),
            c.raised);
        if (c.raised == 0) {
            // 1024 proves that the repeated read delivered the header. An open that ignored the
            // refused read would have fallen back to 512.
            EXPECT_EQ(file->blockSize(), 1024u);
        }
        // Clears what may be left of the fault, so that it cannot strike a read of the next case.
        platform::dos::ClearFaults();
    }
}

// ---- reading ----------------------------------------------------------------------------------

TEST_F(MemoFileTest, ReadsEachBlockForm) {
    struct Case {
        const char* name;
        std::string bytes;
        MemoFormat format;
        uint32_t block;
        std::optional<std::string> text;  // nullopt: no memo (-2)
        bool oemData = false;
    };

    // As a dBASE IV block this text is stored with length 108. Its case puts "more" directly
    // behind it without an end mark, so just the length can stop the read after 100 bytes.
    const std::string hundred = Repeat(100);
    // An empty .DBT memo gives an empty text, but an .FPT length of 0 gives no memo. A dBASE IV
    // length of 3 is smaller than its own eight-byte header and must give an empty text, not a
    // negative length. The block's own signature selects the form, hence the IV block read from a
    // III file. Some literals are split because a hex escape would swallow a following a to f.
    const Case cases[] = {
        {"III text", Dbt3Image(2).Block(1, "hello\x1a\x1a").bytes(), MemoFormat::Dbt3, 1, "hello"},
        {"III empty", Dbt3Image(2).Block(1, "\x1a\x1a").bytes(), MemoFormat::Dbt3, 1, ""},
        {"III over two blocks", Dbt3Image(3).Block(1, Repeat(700) + "\x1a").bytes(),
         MemoFormat::Dbt3, 1, Repeat(700)},
        {"soft break dropped",
         Dbt3Image(2)
             .Block(1,
                    "a\x8d\x0a"
                    "b\x1a")
             .bytes(),
         MemoFormat::Dbt3, 1, "ab"},
        {"0x8D before another byte kept", Dbt3Image(2).Block(1, "a\x8d\x41\x1a").bytes(),
         MemoFormat::Dbt3, 1, "a\x8d\x41"},
        {"IV block of length 108 without end mark",
         Dbt4Image(3, "TABLE").Block(1, Dbt4Block(hundred) + "more").Pad(1536).bytes(),
         MemoFormat::Dbt4, 1, hundred},
        {"IV block with soft break",
         Dbt4Image(2, "TABLE").Block(1, Dbt4Block("x\x8d\x0ay")).bytes(), MemoFormat::Dbt4, 1,
         "xy"},
        {"IV block length below 8",
         Dbt4Image(2, "TABLE")
             .Block(1, std::string("\xFF\xFF\x08\x00", 4) + Le32(3) + "abc")
             .bytes(),
         MemoFormat::Dbt4, 1, ""},
        {"IV block in a III table's file", Dbt3Image(2).Block(1, Dbt4Block("four")).bytes(),
         MemoFormat::Dbt3, 1, "four"},
        {"OEM data converted", Dbt3Image(2).Block(1, "\x81\x1a").bytes(), MemoFormat::Dbt3, 1,
         "\xfc", true},
        {"FoxPro text", FptImage(10, 64).Block(8, FptBlock("fox text")).bytes(), MemoFormat::Fpt, 8,
         "fox text"},
        {"FoxPro keeps 0x8D 0x0A", FptImage(10, 64).Block(8, FptBlock("a\x8d\x0a")).bytes(),
         MemoFormat::Fpt, 8, "a\x8d\x0a"},
        {"FoxPro length 0", FptImage(10, 64).Block(8, FptBlock("")).Pad(600).bytes(),
         MemoFormat::Fpt, 8, std::nullopt},
        {"FoxPro OEM data converted", FptImage(10, 64).Block(8, FptBlock("\x84")).bytes(),
         MemoFormat::Fpt, 8, "\xe4", true},
        {"no memo", Dbt3Image(1).bytes(), MemoFormat::Dbt3, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.bytes, c.format);
        // Compares optionals, so "no memo" and "empty memo" count as different results.
        EXPECT_EQ(ReadAll(*file, Reference(c.block), 300, c.oemData), c.text);
    }
}

TEST_F(MemoFileTest, ZeroReferenceIsNoMemo) {
    auto file = OpenImage(Dbt3Image(1).bytes(), MemoFormat::Dbt3);
    MemoReadState state;
    char buffer[4];
    // Calls Read directly with zeros because Reference(0) produces blanks; both spellings occur in
    // tables and both mean that there is no memo.
    EXPECT_EQ(file->Read(state, "0000000000", buffer, 4, true, false), kMemoNull);
}

TEST_F(MemoFileTest, DamagedMemosRaise1203) {
    struct Case {
        const char* name;
        std::string bytes;
        MemoFormat format;
        uint32_t block;
    };

    // Block 0xFFFFFFFF needs a 41-bit offset with 512-byte blocks. The cut IV block claims 11
    // bytes while the file holds 9 of them. An .FPT length of 0xFFFFFFFF would be -1 as a signed
    // number, the value that marks text without a known length in MemoReadState. Block 2 of 64
    // bytes lies at 128 inside the header, where zeros would otherwise read as a memo of length 0.
    const Case cases[] = {
        {"block past the end", Dbt3Image(2).Block(1, "x\x1a").bytes(), MemoFormat::Dbt3, 9},
        {"block beyond 32 bits of offset", Dbt3Image(2).bytes(), MemoFormat::Dbt3, 0xFFFFFFFFu},
        {"III text runs to the end", Dbt3Image(2).Block(1, "no end").bytes(), MemoFormat::Dbt3, 1},
        {"IV length past the end",
         Dbt4Image(2, "TABLE").Block(1, Dbt4Block("abc")).bytes().substr(0, 512 + 9),
         MemoFormat::Dbt4, 1},
        {"one-byte file", "\x0a", MemoFormat::Dbt3, 1},
        {"FoxPro length past the end",
         FptImage(10, 64).Block(8, Be32(1) + Be32(100000) + "abc").bytes(), MemoFormat::Fpt, 8},
        {"FoxPro length 0xFFFFFFFF", FptImage(10, 64).Block(8, Be32(1) + Be32(~0u)).bytes(),
         MemoFormat::Fpt, 8},
        {"FoxPro block header cut", FptImage(10, 64).Block(8, Be32(1) + "\x00").bytes(),
         MemoFormat::Fpt, 8},
        {"FoxPro block inside the header", FptImage(10, 64).bytes(), MemoFormat::Fpt, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.bytes, c.format);
        // ReadAll goes on to the end of the memo, so the raise may come from the first piece or a
        // later one; the test after this one pins down the moment for memos with a stored length.
        EXPECT_EQ(RaisedBy([&] { (void)ReadAll(*file, Reference(c.block)); }), kMsgMemoReadError);
    }
}

TEST_F(MemoFileTest, LengthPastTheEndRaisesBeforeAnyByteIsDelivered) {
    struct Case {
        const char* name;
        std::string bytes;
        MemoFormat format;
        uint32_t block;
    };

    // Both blocks claim about 5000 bytes but hold 100, which is plenty for the two-byte buffer
    // below. A reader that noticed the damage only on a short read would deliver the first piece,
    // so the length has to be compared with the file size before anything is copied.
    const Case cases[] = {
        {"FoxPro", FptImage(10, 64).Block(8, Be32(1) + Be32(5000) + Repeat(100)).bytes(),
         MemoFormat::Fpt, 8},
        {"dBASE IV",
         Dbt4Image(2, "TABLE")
             .Block(1, std::string("\xFF\xFF\x08\x00", 4) + Le32(5000) + Repeat(100))
             .bytes(),
         MemoFormat::Dbt4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.bytes, c.format);
        MemoReadState state;
        char buffer[2];
        // The temporary reference string lives until the end of the full expression, which covers
        // the whole Read call.
        EXPECT_EQ(RaisedBy([&] {
                      (void)file->Read(state, Reference(c.block).data(), buffer, 2, true, false);
                  }),
                  kMsgMemoReadError);
    }
}

TEST_F(MemoFileTest, PiecesOf400DeliverA1000ByteMemo) {
    const std::string text = Repeat(1000);

    struct Case {
        const char* name;
        std::string bytes;
        MemoFormat format;
        uint32_t block;
    };

    // The same text lies at offset 512 in all three files. The text itself begins there for dBASE
    // III and eight bytes later for the other two forms, so the position kept in state has to
    // allow for the block header.
    const Case cases[] = {
        {"III", Dbt3Image(4).Block(1, text + "\x1a\x1a").bytes(), MemoFormat::Dbt3, 1},
        {"IV", Dbt4Image(4, "TABLE").Block(1, Dbt4Block(text)).bytes(), MemoFormat::Dbt4, 1},
        {"FoxPro", FptImage(30, 64).Block(8, FptBlock(text)).bytes(), MemoFormat::Fpt, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.bytes, c.format);
        MemoReadState state;
        std::string got;
        char buffer[400];
        std::string ref = Reference(c.block);
        // The calls are written out instead of using ReadAll, to check the result of each piece:
        // 400 and 400 with more to come, then 200 as the count that ends the memo.
        EXPECT_EQ(file->Read(state, ref.data(), buffer, 400, true, false), kMemoMore);
        got.append(buffer, 400);
        EXPECT_EQ(file->Read(state, nullptr, buffer, 400, true, false), kMemoMore);
        got.append(buffer, 400);
        EXPECT_EQ(file->Read(state, nullptr, buffer, 400, true, false), 200);
        got.append(buffer, 200);
        EXPECT_EQ(got, text);
        // Continuing without a reference must not change which memo counts as most recently read;
        // Write relies on that block number to decide about reuse.
        EXPECT_EQ(file->memoBlock(), c.block);
    }
}

TEST_F(MemoFileTest, PieceBoundariesAtTheEndAndAtSoftBreaks) {
    struct Case {
        const char* name;
        std::string memo;  // III form, end mark included
        uint32_t pieceSize;
        std::string text;
    };

    // Here an end mark or soft break falls where a buffer ends. After 400 bytes the next one is
    // 0x1A, so a continuation may have nothing left to deliver. In the second case the soft break
    // follows four delivered bytes and must not appear as text; in the third the second piece
    // starts behind or at the break, and "cd" must still arrive complete.
    const Case cases[] = {
        {"memo fills the buffer exactly", Repeat(400) + "\x1a", 400, Repeat(400)},
        {"soft break after a full buffer", "abcd\x8d\x0a\x1a", 4, "abcd"},
        {"soft break across the pieces",
         "ab\x8d\x0a"
         "cd\x1a",
         2, "abcd"},
        {"single bytes", "xyz\x1a", 1, "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(Dbt3Image(3).Block(1, c.memo).bytes(), MemoFormat::Dbt3);
        EXPECT_EQ(ReadAll(*file, Reference(1), c.pieceSize), c.text);
    }
}

TEST_F(MemoFileTest, DbtPieceWithoutRememberLeavesTheStateAlone) {
    auto file = OpenImage(Dbt3Image(3).Block(1, Repeat(600) + "\x1a").bytes(), MemoFormat::Dbt3);
    // The values 77 and 5 are arbitrary marks: if Read touched the state, they would change. The
    // result still says that more is to come, but without remember the caller has nothing to
    // continue from.
    MemoReadState state{77, 5};
    char buffer[100];
    EXPECT_EQ(file->Read(state, Reference(1).data(), buffer, 100, false, false), kMemoMore);
    EXPECT_EQ(state.position, 77u);
    EXPECT_EQ(state.remaining, 5);
}

// ---- writing ------------------------------------------------------------------------------------

TEST_F(MemoFileTest, WritesEachFormByteExactly) {
    struct Case {
        const char* name;
        std::string image;
        MemoFormat format;
        std::string value;
        uint32_t block;
        std::string stored;  // at block
        uint32_t nextFree;
    };

    // Block counts follow the formula with its extra block. 509 bytes give 511 / 512 + 1 = 1, but
    // 510 give 512 / 512 + 1 = 2, although text and end marks would fit one block exactly. In the
    // same way IV text of 504 bytes takes two, and 120 bytes in an .FPT take 128 / 64 + 1 = 3,
    // moving next free from 8 to 11. Le32(1) alone is a four-byte file whose first memo still goes
    // to offset 512.
    const Case cases[] = {
        {"III", Dbt3Image(1).bytes(), MemoFormat::Dbt3, "hello", 1, "hello\x1a\x1a", 2},
        {"III of 510 bytes takes two blocks", Le32(1), MemoFormat::Dbt3, Repeat(510), 1,
         Repeat(510) + "\x1a\x1a", 3},
        {"III of 509 bytes takes one", Le32(1), MemoFormat::Dbt3, Repeat(509), 1,
         Repeat(509) + "\x1a\x1a", 2},
        {"IV", Dbt4Image(1, "TABLE").bytes(), MemoFormat::Dbt4, "four", 1, Dbt4Block("four"), 2},
        {"IV of 504 bytes takes two blocks", Dbt4Image(1, "TABLE").bytes(), MemoFormat::Dbt4,
         Repeat(504), 1, Dbt4Block(Repeat(504)), 3},
        {"FoxPro", FptImage(8, 64).bytes(), MemoFormat::Fpt, "fox", 8, FptBlock("fox"), 9},
        {"FoxPro of 120 bytes takes three blocks", FptImage(8, 64).bytes(), MemoFormat::Fpt,
         Repeat(120), 8, FptBlock(Repeat(120)), 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.image, c.format);
        std::string field(10, ' ');
        // True because the blank field names no block to reuse, so the memo is appended and the
        // file grows.
        EXPECT_TRUE(file->Write(c.value, field.data(), false));
        EXPECT_EQ(field, Reference(c.block));
        std::string bytes = Stored(c.format);
        uint64_t offset = uint64_t{c.block} * file->blockSize();
        // Keeps substr within the string and stops the case when the memo was not written at the
        // expected block at all.
        ASSERT_GE(bytes.size(), offset + c.stored.size());
        EXPECT_EQ(bytes.substr(offset, c.stored.size()), c.stored);
        auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
        // The next free block sits at offset 0 in all formats, but .FPT stores it big-endian, so
        // the format selects how it is loaded.
        EXPECT_EQ(c.format == MemoFormat::Fpt ? mf::LoadBe32(header) : mf::LoadLe32(header),
                  c.nextFree);
        // Reads through the same object that wrote, using the reference Write left in the field,
        // so the field, the stored form and the reader have to agree.
        EXPECT_EQ(ReadAll(*file, field), c.value);
    }
}

TEST_F(MemoFileTest, OemWriteConvertsACopyOfTheValue) {
    auto file = OpenImage(Dbt3Image(1).bytes(), MemoFormat::Dbt3);
    const std::string value = "Gr\xfc\xdf";  // "Grüß" in 1252
    std::string shared = value;
    std::string first(10, ' ');
    std::string second(10, ' ');
    // The same string is written twice on purpose. If Write converted the caller's bytes in place,
    // the second call would convert bytes that are already OEM, and the second memo and the string
    // itself would differ.
    file->Write(shared, first.data(), true);
    file->Write(shared, second.data(), true);
    EXPECT_EQ(shared, value);
    std::string bytes = Stored(MemoFormat::Dbt3);
    // The first memo takes one block, so the second starts at 1024. Both hold the OEM codes 0x81
    // and 0xE1 for the last two letters, followed by the end marks.
    EXPECT_EQ(bytes.substr(512, 6), "Gr\x81\xe1\x1a\x1a");
    EXPECT_EQ(bytes.substr(1024, 6), "Gr\x81\xe1\x1a\x1a");
    EXPECT_EQ(ReadAll(*file, first, 300, true), value);
    EXPECT_EQ(ReadAll(*file, second, 300, true), value);
}

TEST_F(MemoFileTest, EmptyValueBlanksTheFieldAndLeavesTheFile) {
    auto file = OpenImage(Dbt3Image(3).Block(1, "old\x1a\x1a").Pad(1536).bytes(), MemoFormat::Dbt3);
    // Taken before the write, so the comparison at the end covers the whole file: the old memo in
    // block 1 stays, and the header's next free block is still 3.
    std::string before = Stored(MemoFormat::Dbt3);
    std::string field = Reference(1);
    EXPECT_FALSE(file->Write("", field.data(), false));
    EXPECT_EQ(field, Reference(0));
    EXPECT_EQ(Stored(MemoFormat::Dbt3), before);
}

TEST_F(MemoFileTest, BlockReuseFollowsTheMemoLastRead) {
    // Memo A at 1 (two blocks), memo B at 3 (two blocks, last in the file); next free 5.
    const std::string a = Repeat(800);
    const std::string b = Repeat(900);

    struct Case {
        const char* name;
        uint32_t present;    // the field's block
        uint32_t readFirst;  // memo read before the write (0: none)
        size_t newLength;
        uint32_t block;     // where the new memo goes
        uint32_t nextFree;  // header afterwards
    };

    // Blocks needed are (length + 2) / 512 + 1: 600 bytes take 2, 1100 and 1500 take 3, 100 take
    // 1. So 600 fits into A's two blocks once A was read, while 1100 is appended at 5 and moves
    // next free to 8. Growing B in place from block 3 uses blocks 3 to 5 and gives 6. Block 40
    // does not exist in the file, so even one block is not reused there.
    const Case cases[] = {
        {"shorter rewrite of the memo read", 1, 1, 600, 1, 5},
        {"one block is always enough", 1, 0, 100, 1, 5},
        {"longer than the memo read: appended", 1, 1, 1100, 5, 8},
        {"not the memo read: appended", 1, 3, 600, 5, 7},
        {"last memo read grows in place", 3, 3, 1500, 3, 6},
        {"last memo not read: appended", 3, 0, 1500, 5, 8},
        {"no present memo: appended", 0, 0, 100, 5, 6},
        {"present block past the end: appended", 40, 0, 100, 5, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image and a new MemoFile for each case: the memo most recently read is kept in the
        // object, and a leftover from the case before would change the reuse decision.
        auto file = OpenImage(
            Dbt3Image(5).Block(1, a + "\x1a\x1a").Block(3, b + "\x1a\x1a").Pad(5 * 512).bytes(),
            MemoFormat::Dbt3);
        if (c.readFirst != 0) {
            // The piece size of 2000 takes the memo in one call, so the length remembered for this
            // dBASE III memo is its full length; the length known for that form is the number of
            // bytes delivered.
            ASSERT_TRUE(ReadAll(*file, Reference(c.readFirst), 2000).has_value());
        }
        std::string field = Reference(c.present);
        // Capital N does not occur in the two old memos, so old text left in the new one would be
        // seen.
        const std::string value(c.newLength, 'N');
        file->Write(value, field.data(), false);
        EXPECT_EQ(field, Reference(c.block));
        std::string bytes = Stored(MemoFormat::Dbt3);
        EXPECT_EQ(mf::LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data())), c.nextFree);
        EXPECT_EQ(ReadAll(*file, field), value);
        // The other memo is untouched.
        uint32_t other = c.block == 1 ? 3 : 1;
        EXPECT_EQ(ReadAll(*file, Reference(other), 2000), other == 1 ? a : b);
    }
}

TEST_F(MemoFileTest, WriteWithoutAValidBlockRaises1203) {
    struct Case {
        const char* name;
        std::string image;
        MemoFormat format;
    };

    // There is no valid target in these files: block 0 is the header, a single byte holds no
    // complete block number, and block 3 of 64 bytes starts at 192, inside the 512-byte .FPT
    // header. Raising is what keeps the header from being overwritten by memo text.
    const Case cases[] = {
        {"next free 0", Dbt3Image(0).bytes(), MemoFormat::Dbt3},
        {"header of one byte", "\x0a", MemoFormat::Dbt3},
        {"FoxPro next free inside the header", FptImage(3, 64).bytes(), MemoFormat::Fpt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = OpenImage(c.image, c.format);
        std::string field(10, ' ');
        EXPECT_EQ(RaisedBy([&] { file->Write("text", field.data(), false); }), kMsgMemoReadError);
    }
}

TEST_F(MemoFileTest, FailedWriteLeavesFieldAndHeader) {
    struct Case {
        const char* name;
        bool readOnly;
        uint16_t dosError;  // injected into the next write; 0: none
        uint16_t raised;
    };

    // Two ways to fail: an error injected into the write, and a handle without write access, where
    // no fault is needed because the write is refused anyway. Both must be reported by their own
    // message.
    const Case cases[] = {
        {"disk full", false, platform::dos::kErrDiskFull, kMsgDiskFull},
        {"read-only table", true, 0, kMsgAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile("TABLE.DBT", Dbt3Image(1).bytes());
        auto file = MemoFile::Open("C:\\TABLE.DBT", {MemoFormat::Dbt3, "TABLE", c.readOnly, false});
        if (c.dosError != 0) {
            // Set after Open and directly before Write, so that the fault cannot be used up by an
            // earlier operation.
            platform::dos::InjectFault(platform::dos::FaultOp::Write, 1, c.dosError);
        }
        std::string field = Reference(0);
        EXPECT_EQ(RaisedBy([&] { file->Write(Repeat(900), field.data(), false); }), c.raised);
        platform::dos::ClearFaults();
        // The field must not name a block that was never written, and the header must not move
        // past it. Since the file equals the image it started from, a later write would go to
        // block 1 again.
        EXPECT_EQ(field, Reference(0));
        EXPECT_EQ(Stored(MemoFormat::Dbt3), Dbt3Image(1).bytes());
    }
}

TEST_F(MemoFileTest, DbaseIvFreeChainIsLeftAlone) {
    // Offset 0 names block 1 (a freed block of dBASE IV's chain) while the file holds 3.
    auto file = OpenImage(Dbt4Image(1, "TABLE")
                              .Block(1, Le32(2) + Le32(1))
                              .Block(2, Dbt4Block("live"))
                              .Pad(1536)
                              .bytes(),
                          MemoFormat::Dbt4);
    std::string field(10, ' ');
    EXPECT_TRUE(file->Write("new", field.data(), false));
    // The file is 1536 bytes long, which is 1536 / 512 = 3 blocks, numbered 0 to 2, so the new
    // memo goes to block 3 and not to the freed block 1.
    EXPECT_EQ(field, Reference(3));
    std::string bytes = Stored(MemoFormat::Dbt4);
    // The header follows an append only when it pointed to the end of the file. Here it names the
    // chain's first freed block and must keep doing so, or the chain would be lost.
    EXPECT_EQ(mf::LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data())), 1u);
    EXPECT_EQ(ReadAll(*file, Reference(2)), "live");
    EXPECT_EQ(ReadAll(*file, field), "new");
}

// ---- creating and copying
// ------------------------------------------------------------------------

TEST_F(MemoFileTest, CreatedFilesOpenWithTheirBlockSize) {
    struct Case {
        MemoFormat format;
        uint16_t blockSize;
        std::string start;  // the file's first bytes
        size_t size;
        uint32_t openedBlockSize;
        uint32_t firstBlock;  // where the first memo goes
    };

    // dBASE III: the whole block 0, next free 1 and the version byte 0x03 at 16.
    std::string dbt3Header = Le32(1) + std::string(12, '\0') + "\x03";
    // resize adds zeros, which is what the rest of a created dBASE III header has to contain.
    dbt3Header.resize(512, '\0');
    // The name is expected in capitals although Create is called with "table" below.
    std::string dbt4Start = Le32(1) + std::string(4, '\0') + "TABLE";
    // 0x40 is the block size 64 at bytes 6 and 7, and the first free block is 512 / 64 = 8. The
    // explicit length keeps the zero bytes of the literal.
    std::string fpt64Start = Be32(8) + std::string("\0\0\0\x40", 4);
    // 0x0400 is 1024. The first block after the header is number 1 at offset 1024, although the
    // created file ends at 512, so the first write has to accept a block that starts beyond the
    // present end.
    std::string fpt1024Start = Be32(1) + std::string("\0\0\x04\x00", 4);
    const Case cases[] = {
        {MemoFormat::Dbt3, 512, dbt3Header, 512, 512, 1},
        {MemoFormat::Dbt4, 512, dbt4Start, 512, 512, 1},
        {MemoFormat::Fpt, 64, fpt64Start, 512, 64, 8},
        {MemoFormat::Fpt, 1024, fpt1024Start, 512, 1024, 1},
    };
    for (const Case& c : cases) {
        // Puts format and block size into one number for the trace: Fpt with 64 shows as 20064,
        // Dbt4 with 512 as 10512.
        SCOPED_TRACE(static_cast<int>(c.format) * 10000 + c.blockSize);
        const char* name = c.format == MemoFormat::Fpt ? "C:\\TABLE.FPT" : "C:\\TABLE.DBT";
        // Create truncates, so the dBASE IV case replaces the file left by the dBASE III case
        // under the same name.
        MemoFile::Create(name, c.format, "table", c.blockSize);
        std::string bytes = Stored(c.format);
        EXPECT_EQ(bytes.size(), c.size);
        EXPECT_EQ(bytes.substr(0, c.start.size()), c.start);
        auto file = MemoFile::Open(name, {c.format, "TABLE", false, false});
        EXPECT_EQ(file->blockSize(), c.openedBlockSize);
        std::string field(10, ' ');
        file->Write("first", field.data(), false);
        EXPECT_EQ(field, Reference(c.firstBlock));
        EXPECT_EQ(ReadAll(*file, field), "first");
    }
}

TEST_F(MemoFileTest, CopyKeepsTheStoredBytesInTheTargetForm) {
    // Holds a soft break, which Read would drop, and a byte above 0x7F, which a code page
    // conversion would change. Both must come out of the copy as they went in.
    const std::string soft = "line\x8d\x0anext \x81";

    struct Case {
        const char* name;
        std::string source;
        MemoFormat sourceFormat;
        uint32_t block;
        MemoFormat targetFormat;
        std::string stored;  // at the target's first block
        uint32_t nextFree;
    };

    // Copying rounds up without the extra block that Write takes: 510 + 2 bytes are ceil(512 /
    // 512) = 1 block, so next free is 2, where Write would give 3. The end marks or the length
    // header are made new for the target: a IV source gains two 0x1A in a III target, and a III
    // source ended by a single mark gains a IV header with length 12 + 8 = 20.
    const Case cases[] = {
        {"III to III", Dbt3Image(2).Block(1, soft + "\x1a\x1a").bytes(), MemoFormat::Dbt3, 1,
         MemoFormat::Dbt3, soft + "\x1a\x1a", 2},
        {"IV to III", Dbt4Image(2, "TABLE").Block(1, Dbt4Block(soft)).bytes(), MemoFormat::Dbt4, 1,
         MemoFormat::Dbt3, soft + "\x1a\x1a", 2},
        {"510 bytes into III take one block",
         Dbt3Image(3).Block(1, Repeat(510) + "\x1a\x1a").bytes(), MemoFormat::Dbt3, 1,
         MemoFormat::Dbt3, Repeat(510) + "\x1a\x1a", 2},
        {"III to IV", Dbt3Image(2).Block(1, soft + "\x1a").bytes(), MemoFormat::Dbt3, 1,
         MemoFormat::Dbt4, Dbt4Block(soft), 2},
        {"FoxPro picture keeps its type",
         FptImage(10, 64).Block(8, FptBlock(std::string("\x00\x01", 2), 0)).bytes(),
         MemoFormat::Fpt, 8, MemoFormat::Fpt, FptBlock(std::string("\x00\x01", 2), 0), 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The source is TABLE and the target is TARGET, so both files can be open side by side.
        auto source = OpenImage(c.source, c.sourceFormat);
        const char* targetName =
            c.targetFormat == MemoFormat::Fpt ? "C:\\TARGET.FPT" : "C:\\TARGET.DBT";
        MemoFile::Create(targetName, c.targetFormat, "TARGET",
                         c.targetFormat == MemoFormat::Fpt ? 64 : 512);
        auto target = MemoFile::Open(targetName, {c.targetFormat, "TARGET", false, false});
        // First block behind the header Create wrote: 512 / 64 = 8 for .FPT, 1 for the 512-byte
        // .DBT blocks.
        uint32_t first = c.targetFormat == MemoFormat::Fpt ? 8 : 1;
        EXPECT_EQ(source->CopyMemoTo(c.block, *target), first);
        std::string bytes =
            ReadHostFile(c.targetFormat == MemoFormat::Fpt ? "TARGET.FPT" : "TARGET.DBT");
        uint64_t offset = uint64_t{first} * target->blockSize();
        ASSERT_GE(bytes.size(), offset + c.stored.size());
        EXPECT_EQ(bytes.substr(offset, c.stored.size()), c.stored);
        auto* header = reinterpret_cast<const uint8_t*>(bytes.data());
        EXPECT_EQ(c.targetFormat == MemoFormat::Fpt ? mf::LoadBe32(header) : mf::LoadLe32(header),
                  c.nextFree);
        // Block 0 stands for a field without a memo. The result 0 can be written straight into the
        // new record, where it becomes a blank reference.
        EXPECT_EQ(source->CopyMemoTo(0, *target), 0u);
    }
}

TEST_F(MemoFileTest, CopyWritesAll32BitsOfTheNextFreeBlock) {
    // One-byte blocks let a small file end beyond block 65535.
    auto source = OpenImage(Dbt3Image(2).Block(1, "x\x1a\x1a").bytes(), MemoFormat::Dbt3);
    // The header must name TARGET and carry the signature, or the block size of 1 would be ignored
    // and 512 used. The file is exactly 70000 bytes long, so block 70000 is its end and a valid
    // place to append.
    WriteHostFile("TARGET.DBT", Dbt4Image(70000, "TARGET", 1).Pad(70000).bytes());
    auto target = MemoFile::Open("C:\\TARGET.DBT", {MemoFormat::Dbt4, "TARGET", false, false});
    EXPECT_EQ(source->CopyMemoTo(1, *target), 70000u);
    std::string bytes = ReadHostFile("TARGET.DBT");
    // The memo "x" takes 1 + 8 = 9 bytes, which are nine one-byte blocks: 70000 + 9 = 70009, a
    // number that does not fit 16 bits.
    EXPECT_EQ(mf::LoadLe32(reinterpret_cast<const uint8_t*>(bytes.data())), 70009u);
    EXPECT_EQ(ReadAll(*target, Reference(70000)), "x");
}

TEST_F(MemoFileTest, CopyOfADamagedMemoRaises1203) {
    auto source = OpenImage(Dbt3Image(2).Block(1, "no end mark").bytes(), MemoFormat::Dbt3);
    MemoFile::Create("C:\\TARGET.DBT", MemoFormat::Dbt3, "TARGET");
    auto target = MemoFile::Open("C:\\TARGET.DBT", {MemoFormat::Dbt3, "TARGET", false, false});
    // Block 1 has text but no 0x1A before the file ends, and block 30 starts at 15360, past the
    // end. Either must raise instead of copying whatever bytes could be found.
    EXPECT_EQ(RaisedBy([&] { (void)source->CopyMemoTo(1, *target); }), kMsgMemoReadError);
    EXPECT_EQ(RaisedBy([&] { (void)source->CopyMemoTo(30, *target); }), kMsgMemoReadError);
}

// ---- third-party files -------------------------------------------------------------------------

std::optional<std::filesystem::path> CorpusFolder() {
    const std::string root = kr_test::CorpusRoot();
    if (root.empty()) {
        return std::nullopt;
    }
    return std::filesystem::path(root);
}

// The memo references of field (or, for "*", of every memo field) in every record of a
// table file, read behind the driver's back: ten characters for dBASE fields, a 4-byte
// binary number for FoxPro ones.
std::vector<std::string> MemoReferences(const std::filesystem::path& table,
                                        const std::string& field) {
    // Parses the table by hand so that the references do not depend on the driver under test. The
    // header gives the record count at 4, its own length at 8 and the record length at 10, all
    // little-endian. The result lists the records in order; with "*" the memo fields of one record
    // follow each other.
    std::ifstream in(table, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    uint32_t count = mf::LoadLe32(data + 4);
    uint16_t headerLength = mf::LoadLe16(data + 8);
    uint16_t recordLength = mf::LoadLe16(data + 10);

    struct Column {
        size_t offset;
        size_t width;
    };

    std::vector<Column> columns;
    // Field data starts at 1 because the first byte of each record is the deletion mark.
    size_t offset = 1;
    // Field descriptors are 32 bytes each and end at 0x0D. The mark has to be checked as well as
    // the header length, since a header may hold further bytes behind it, as Visual FoxPro tables
    // do.
    for (size_t at = 32; at + 32 <= headerLength && data[at] != 0x0D; at += 32) {
        std::string name(reinterpret_cast<const char*>(data + at), 11);
        // The name takes up to 11 bytes and is cut at its first zero byte; without that, the
        // padding would make the comparison with field fail.
        name.resize(name.find('\0') == std::string::npos ? 11 : name.find('\0'));
        // With "*" the type letter at 11 decides; with a name, the name alone does.
        if (field == "*" ? data[at + 11] == 'M' : name == field) {
            columns.push_back({offset, data[at + 16]});
        }
        // Advances for every field, chosen or not, because the offsets of later columns are the
        // sum of all widths before them.
        offset += data[at + 16];
    }
    std::vector<std::string> references;
    for (uint32_t record = 0; record < count; ++record) {
        for (const Column& column : columns) {
            // For a 97-byte header, 21-byte records and a column at 11, record 1 has its reference
            // at 97 + 21 + 11 = 129.
            size_t at = headerLength + size_t{record} * recordLength + column.offset;
            if (at + column.width > bytes.size()) {
                // A table with fewer bytes than its record count promises gives the references
                // found up to there.
                return references;
            }
            if (column.width == 4) {
                // Binary references are turned into the ten-character form, since that is what
                // Read expects; callers then need not know which kind of table they have.
                references.push_back(Reference(mf::LoadLe32(data + at)));
            } else if (column.width == 10) {
                references.push_back(bytes.substr(at, column.width));
            }
        }
    }
    return references;
}

// How the text read is compared with the expected one. Null means that no memo is found and
// nothing is raised; Damaged means message 1203, from opening the file or from reading it.
enum class Expect { Exact, Prefix, Contains, Null, Damaged };

struct CorpusCase {
    const char* folder;
    const char* table;
    const char* memo;
    MemoFormat format;
    const char* field;
    size_t record;  // from 0
    Expect expect;
    const char* text;
};

// Two memos are listed twice, once for their beginning and once for words further in, to check
// long texts without storing them whole. The text is compared without code page conversion, and it
// is not looked at for Null and Damaged.
const CorpusCase kCorpusCases[] = {
    {"dans-dbf-lib/dbase3plus/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt3, "MEMO", 0,
     Expect::Exact, "m"},
    {"dans-dbf-lib/dbase3plus/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt3, "MEMO", 1,
     Expect::Null, ""},
    {"dans-dbf-lib/dbase3plus/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt3, "MEMO", 2,
     Expect::Prefix, "This is a very long memo"},
    {"dans-dbf-lib/dbase3plus/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt3, "MEMO", 3,
     Expect::Prefix, "1234567890"},
    {"dans-dbf-lib/dbase4/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt4, "MEMO", 0,
     Expect::Exact, "m"},
    {"dans-dbf-lib/dbase4/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt4, "MEMO", 2,
     Expect::Prefix, "This is a very long memo"},
    {"dans-dbf-lib/foxpro26/types", "MEMOTEST.DBF", "MEMOTEST.FPT", MemoFormat::Fpt, "MEMO", 0,
     Expect::Exact, "m"},
    {"dans-dbf-lib/foxpro26/types", "MEMOTEST.DBF", "MEMOTEST.FPT", MemoFormat::Fpt, "MEMO", 2,
     Expect::Prefix, "This is a very long memo"},
    {"dbd-xbase", "test.dbf", "test.dbt", MemoFormat::Dbt3, "NOTE", 0, Expect::Exact,
     "This is a memo for record no one"},
    {"dbd-xbase", "test.dbf", "test.dbt", MemoFormat::Dbt3, "NOTE", 1, Expect::Exact,
     "This is a memo for record 2"},
    {"dbd-xbase", "test.dbf", "test.dbt", MemoFormat::Dbt3, "NOTE", 2, Expect::Exact,
     "This is a memo for record 3"},
    {"infused-dbf", "dbase_8b.dbf", "dbase_8b.dbt", MemoFormat::Dbt4, "MEMO", 0, Expect::Exact,
     "First memo\r\n"},
    {"infused-dbf", "dbase_8b.dbf", "dbase_8b.dbt", MemoFormat::Dbt4, "MEMO", 9, Expect::Null, ""},
    {"infused-dbf", "dbase_83.dbf", "dbase_83.dbt", MemoFormat::Dbt3, "DESC", 0, Expect::Prefix,
     "Our Original assortment"},
    {"infused-dbf", "dbase_83.dbf", "dbase_83.dbt", MemoFormat::Dbt3, "DESC", 0, Expect::Contains,
     "a little taste of heaven for everyone."},
    {"infused-dbf", "dbase_30.dbf", "dbase_30.fpt", MemoFormat::Fpt, "CLASSES", 3, Expect::Contains,
     "Farming\r\n"},
    {"dbfread", "memotest.dbf", "memotest.FPT", MemoFormat::Fpt, "MEMO", 0, Expect::Exact,
     "Alice memo"},
    {"dbfread", "memotest.dbf", "memotest.FPT", MemoFormat::Fpt, "MEMO", 1, Expect::Exact,
     "Bob memo"},
    {"dbfread", "memotest.dbf", "memotest.FPT", MemoFormat::Fpt, "MEMO", 2, Expect::Exact,
     "Deleted Guy memo"},
    {"dbffile-node", "vfp9_30_memo.dbf", "vfp9_30_memo.fpt", MemoFormat::Fpt, "MEMO", 0,
     Expect::Prefix,
     "Memo of record 1. Which needs to be very long to be bigger than 64 bytes and take 2 "
     "memo blocks"},
    {"dbffile-node", "vfp9_30_memo.dbf", "vfp9_30_memo.fpt", MemoFormat::Fpt, "MEMO", 2,
     Expect::Exact, "Memo of record 3"},
    {"dbffile-node", "vfp9_memo_bs1.dbf", "vfp9_memo_bs1.fpt", MemoFormat::Fpt, "NOTES", 0,
     Expect::Exact, "Some notes here\r\n"},
    {"dbffile-node", "vfp9_memo_bs1.dbf", "vfp9_memo_bs1.fpt", MemoFormat::Fpt, "NOTES", 4,
     Expect::Exact, " "},
    {"infused-dbf", "dbase_30.dbf", "dbase_30.fpt", MemoFormat::Fpt, "CLASSES", 3, Expect::Prefix,
     "Agriculture"},
    {"dans-dbf-lib/dbase3plus/fileExceptions", "MEMEMPTY.DBF", "MEMEMPTY.DBT", MemoFormat::Dbt3,
     "MEMO", 0, Expect::Damaged, ""},
};

class MemoCorpusTest : public platform::dos::DosTest {
protected:
    void SetUp() override {
        // The base setup comes first because it provides the drives and the test folder that
        // OpenCorpus uses.
        DosTest::SetUp();
        corpus_ = CorpusFolder();
        if (!corpus_) {
            // Skipping in SetUp keeps the test bodies from running, which is why they use corpus_
            // without testing it.
            GTEST_SKIP() << "corpus not found beside the repository (KR_SOURCE_DIR/../shared/"
                            "corpus); third-party memo files not read";
        }
    }

    // Opens memo in folder through drive K: (the corpus is read in place). A name longer
    // than DOS allows is reached through a short link in the test folder.
    std::unique_ptr<MemoFile> OpenCorpus(const std::string& folder,
                                         const std::string& table,
                                         const std::string& memo,
                                         MemoFormat format) {
        // The table's base name goes into the options even when the memo file is opened under
        // another name, because a dBASE IV header names the table.
        std::string base = table.substr(0, table.find('.'));
        // The position of the dot is the length of the name: 12 for vfp9_30_memo.fpt, which needs
        // the link, and 8 for dbase_8b.dbt, which does not.
        if (memo.find('.') > 8) {
            std::string link = "LONGMEMO." + memo.substr(memo.size() - 3);
            // An earlier case may have left a link of the same name, and create_symlink fails on
            // an existing one. Removing it deletes the link, not the corpus file behind it.
            std::filesystem::remove(Host(link));
            std::filesystem::create_symlink(*corpus_ / folder / memo, Host(link));
            return MemoFile::Open("C:\\" + link, {format, base, true, false});
        }
        // Drive K: is pointed to a new folder on each call that needs no link. EXPECT is used
        // because an ASSERT cannot return from a function that has a result. The file is opened
        // read-only, so the corpus is not written.
        EXPECT_EQ(platform::dos::SetDrive('K', (*corpus_ / folder).string()), 0);
        return MemoFile::Open("K:\\" + memo, {format, base, true, false});
    }

    std::optional<std::filesystem::path> corpus_;
};

TEST_F(MemoCorpusTest, MemosReadAsTheirWritersStored) {
    for (const CorpusCase& c : kCorpusCases) {
        SCOPED_TRACE(std::string(c.folder) + "/" + c.memo + " record " + std::to_string(c.record));
        auto references = MemoReferences(*corpus_ / c.folder / c.table, c.field);
        // Guards the index below: a table that was parsed to fewer references stops the test here.
        ASSERT_GT(references.size(), c.record);
        std::optional<std::string> text;
        // Opening and reading are in one call, because a damaged file may be refused at either
        // step and the case does not say which.
        uint16_t raised = RaisedBy([&] {
            auto file = OpenCorpus(c.folder, c.table, c.memo, c.format);
            text = ReadAll(*file, references[c.record], 100);
        });
        switch (c.expect) {
            case Expect::Damaged:
                EXPECT_EQ(raised, kMsgMemoReadError);
                // Inside the switch, continue goes on with the next corpus case, so the text
                // checks below are reached just by the three kinds that expect a text.
                continue;
            case Expect::Null:
                EXPECT_EQ(raised, 0);
                EXPECT_FALSE(text.has_value());
                continue;
            default:
                break;
        }
        ASSERT_EQ(raised, 0);
        ASSERT_TRUE(text.has_value());
        if (c.expect == Expect::Exact) {
            EXPECT_EQ(*text, c.text);
        } else if (c.expect == Expect::Prefix) {
            // A memo shorter than the prefix gives a shorter substring and fails, so the prefix
            // has to be there in full.
            EXPECT_EQ(text->substr(0, std::string(c.text).size()), c.text);
        } else {
            EXPECT_NE(text->find(c.text), std::string::npos) << *text;
        }
    }
}

TEST_F(MemoCorpusTest, LongMemoSpansBlocks) {
    auto references =
        MemoReferences(*corpus_ / "dans-dbf-lib/dbase3plus/types/MEMOTEST.DBF", "MEMO");
    // The long memo belongs to the third record, so at least three references are needed.
    ASSERT_GE(references.size(), 3u);
    auto file = OpenCorpus("dans-dbf-lib/dbase3plus/types", "MEMOTEST.DBF", "MEMOTEST.DBT",
                           MemoFormat::Dbt3);
    auto text = ReadAll(*file, references[2], 64);
    ASSERT_TRUE(text.has_value());
    // More than 512 bytes means that the text goes past its first block, so the reads below have
    // to cross a block boundary.
    EXPECT_GT(text->size(), 512u);
    // Read in other piece sizes, the memo is the same.
    EXPECT_EQ(ReadAll(*file, references[2], 1), text);
    // 64 bytes, single bytes and 5000 at once put the piece boundaries at different places; equal
    // results show that no byte is lost or doubled at any of them.
    EXPECT_EQ(ReadAll(*file, references[2], 5000), text);
}

TEST_F(MemoCorpusTest, BrokenMemoFilesGiveTheirMessages) {
    // A pointer past the end of the memo file.
    auto references =
        MemoReferences(*corpus_ / "dans-dbf-lib/dbase3plus/fileExceptions/PNTRERR.DBF", "MEMO");
    auto file = OpenCorpus("dans-dbf-lib/dbase3plus/fileExceptions", "PNTRERR.DBF", "PNTRERR.DBT",
                           MemoFormat::Dbt3);
    int damaged = 0;
    for (const std::string& reference : references) {
        uint16_t raised = RaisedBy([&] { (void)ReadAll(*file, reference); });
        // Good and bad pointers may stand side by side in this table, so each reference may read
        // or raise 1203, but no other message is accepted.
        EXPECT_TRUE(raised == 0 || raised == kMsgMemoReadError) << raised;
        // Adds 1 for a raise of 1203; the check after the loop needs at least one, or the bad
        // pointer was not noticed.
        damaged += raised == kMsgMemoReadError;
    }
    EXPECT_GE(damaged, 1);
    // No memo file beside the table.
    EXPECT_EQ(RaisedBy([&] {
                  (void)OpenCorpus("dans-dbf-lib/dbase3plus/fileExceptions", "MISSMEMO.DBF",
                                   "MISSMEMO.DBT", MemoFormat::Dbt3);
              }),
              kMsgFileNotFound);
}

TEST_F(MemoCorpusTest, EveryMemoOfTheCoveredFilesReadsOrReportsDamage) {
    struct Table {
        const char* folder;
        const char* table;
        const char* memo;
        MemoFormat format;
    };

    const Table tables[] = {
        {"clip-itk/clip-rtf", "flowers.dbf", "flowers.dbt", MemoFormat::Dbt3},
        {"dans-dbf-lib/dbase3plus/cars", "cars.dbf", "cars.dbt", MemoFormat::Dbt3},
        {"dans-dbf-lib/dbase3plus/types", "MEMOTESx.DBF", "MEMOTESx.DBT", MemoFormat::Dbt3},
        {"dans-dbf-lib/clipper5/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt3},
        {"dans-dbf-lib/dbase4/cars", "cars.DBF", "cars.DBT", MemoFormat::Dbt4},
        {"dans-dbf-lib/dbase5/types", "MEMOTEST.DBF", "MEMOTEST.DBT", MemoFormat::Dbt4},
        {"dans-dbf-lib/foxpro26/foxprospecial", "FPROALL.DBF", "FPROALL.FPT", MemoFormat::Fpt},
        {"dans-dbf-lib/russian_foxpro", "rus.dbf", "rus.fpt", MemoFormat::Fpt},
        {"dbfdatareader", "client.dbf", "client.dbt", MemoFormat::Dbt4},
        {"ndbfreaderex", "TEST4D.DBF", "TEST4D.dbt", MemoFormat::Dbt3},
        {"infused-dbf", "dbase_83.dbf", "dbase_83.dbt", MemoFormat::Dbt3},
        {"infused-dbf", "dbase_f5.dbf", "dbase_f5.fpt", MemoFormat::Fpt},
        {"php-xbase/dBase", "dBaseIII.dbf", "dBaseIII.dbt", MemoFormat::Dbt3},
        {"php-xbase/dBase", "dBaseIV.dbf", "dBaseIV.dbt", MemoFormat::Dbt4},
        {"php-xbase/foxpro", "Foxpro2.dbf", "Foxpro2.fpt", MemoFormat::Fpt},
        {"dbfdatareader", "INNAKLKVT20180904.dbf", "INNAKLKVT20180904.dbt", MemoFormat::Dbt3},
        {"xbasej", "b_daten.DBF", "b_daten.DBt", MemoFormat::Dbt3},
        {"xbasej", "class.dbf", "class.dbt", MemoFormat::Dbt3},
        {"xbasej/VFP9-test-files", "test-data-with-memo.dbf", "test-data-with-memo.fpt",
         MemoFormat::Fpt},
        {"dbd-xbase", "afox5.dbf", "afox5.FPT", MemoFormat::Fpt},
        {"dbfread", "memotest.dbf", "memotest.FPT", MemoFormat::Fpt},
        {"infused-dbf", "dbase_30.dbf", "dbase_30.fpt", MemoFormat::Fpt},
        {"infused-dbf", "dbase_8b.dbf", "dbase_8b.dbt", MemoFormat::Dbt4},
        {"dbffile-node", "vfp9_30_memo.dbf", "vfp9_30_memo.fpt", MemoFormat::Fpt},
        {"dbffile-node", "vfp9_memo_bs1.dbf", "vfp9_memo_bs1.fpt", MemoFormat::Fpt},
    };
    for (const Table& t : tables) {
        SCOPED_TRACE(std::string(t.folder) + "/" + t.memo);
        if (!std::filesystem::exists(*corpus_ / t.folder / t.memo)) {
            // A table whose memo file is not in the corpus copy at hand is passed over, not
            // counted as a failure.
            continue;
        }
        auto references = MemoReferences(*corpus_ / t.folder / t.table, "*");
        EXPECT_FALSE(references.empty());
        int read = 0;
        std::unique_ptr<MemoFile> file;
        // One MemoFile serves all references of the table, so reads in sequence also check that
        // one memo's state does not disturb the next. ASSERT, because without a file the loop has
        // nothing to read.
        ASSERT_EQ(RaisedBy([&] { file = OpenCorpus(t.folder, t.table, t.memo, t.format); }), 0);
        for (const std::string& reference : references) {
            std::optional<std::string> text;
            uint16_t raised = RaisedBy([&] { text = ReadAll(*file, reference, 200); });
            // Despite the name of the test, no raise at all is accepted for these files; the
            // failing reference is printed.
            EXPECT_EQ(raised, 0) << reference;
            read += text.has_value();
        }
        // At least one memo must have text. Without this, a table whose references were all taken
        // for "no memo" would pass.
        EXPECT_GT(read, 0);
    }
}

// ---- an independent reader --------------------------------------------------------------------

bool PeerAvailable() {
    return !kr_test::PeerPython().empty();
}

// A table file with the fields NAME C10 and NOTE M10 and one record per memo reference.
std::string TableImage(uint8_t version, const std::vector<std::string>& references) {
    // 32 bytes of header, two field descriptors of 32 and the end mark make 97 bytes; a record is
    // the deletion mark and two fields of ten, 21 bytes. Both numbers go into the header, so they
    // must change together with the fields below.
    const uint16_t headerLength = 32 + 2 * 32 + 1;
    const uint16_t recordLength = 1 + 10 + 10;
    std::string header(32, '\0');
    auto* h = reinterpret_cast<uint8_t*>(header.data());
    // The version byte tells the reader which memo form and which memo file extension belong to
    // the table.
    h[0] = version;
    h[1] = 126;
    h[2] = 12;
    h[3] = 22;
    mf::StoreLe32(h + 4, static_cast<uint32_t>(references.size()));
    mf::StoreLe16(h + 8, headerLength);
    mf::StoreLe16(h + 10, recordLength);
    std::string bytes = header;
    for (const char* name : {"NAME", "NOTE"}) {
        std::string field(32, '\0');
        std::copy(name, name + 4, field.begin());
        // Compared as strings, because comparing two char pointers would compare addresses.
        field[11] = std::string(name) == "NAME" ? 'C' : 'M';
        field[16] = 10;
        bytes += field;
    }
    bytes += '\x0d';
    int row = 0;
    for (const std::string& reference : references) {
        std::string name = "row" + std::to_string(++row);
        // Fills the name to its field width. Together with a reference of exactly ten characters,
        // which callers must supply, the record gets its 21 bytes; any other length would shift
        // all records after it.
        name.resize(10, ' ');
        bytes += ' ' + name + reference;
    }
    bytes += '\x1a';
    return bytes;
}

TEST_F(MemoFileTest, PeerReaderReadsWhatTheDriverWrote) {
    if (!PeerAvailable()) {
        GTEST_SKIP() << "python3 with dbfread not installed; memo files not cross-checked";
    }

    struct Case {
        const char* name;
        uint8_t version;
        MemoFormat format;
        const char* memoName;
    };

    const Case cases[] = {
        {"dBASE III", 0x83, MemoFormat::Dbt3, "PEER.DBT"},
        {"dBASE IV", 0x8B, MemoFormat::Dbt4, "PEER.DBT"},
        {"FoxPro", 0xF5, MemoFormat::Fpt, "PEER.FPT"},
    };
    // Sizes chosen around the block rules: one block, 510 bytes that just reach the extra block in
    // a dBASE III file, and a text over several blocks with a line break in it.
    const std::vector<std::string> values = {"short", Repeat(510), Repeat(1500) + "\r\nend",
                                             "rewritten"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes both kinds, so that no memo file of an earlier case lies beside the table when
        // the peer looks for one.
        std::filesystem::remove(Host("PEER.DBT"));
        std::filesystem::remove(Host("PEER.FPT"));
        std::string memoPath = std::string("C:\\") + c.memoName;
        // The peer reads .DBT files in 512-byte blocks whatever their header says.
        MemoFile::Create(memoPath, c.format, "PEER", c.format == MemoFormat::Fpt ? 64 : 512);
        std::vector<std::string> references;
        {
            // Held in its own block: leaving it destroys the object and closes the file before the
            // other process reads it.
            auto file = MemoFile::Open(memoPath, {c.format, "PEER", false, false});
            for (const std::string& value : values) {
                std::string field(10, ' ');
                file->Write(value, field.data(), false);
                references.push_back(field);
            }
            // Rewrite the first memo after reading it (reuses its block).
            ASSERT_TRUE(ReadAll(*file, references[0]).has_value());
            // Writes the new reference into the string inside the vector, so the table built
            // afterwards points to the rewritten memo.
            file->Write("again", references[0].data(), false);
        }
        WriteHostFile("PEER.DBF", TableImage(c.version, references));
        // Each memo is printed as one line of hex digits. latin-1 maps every byte to one character
        // and back, so the digits are the stored bytes, and the line break inside the third memo
        // cannot split its line.
        std::string script = kr_test::PeerPython() +
                             " -c \"import dbfread,sys\n"
                             "for r in dbfread.DBF(sys.argv[1], encoding='latin-1'):\n"
                             "  print(r['NOTE'].encode('latin-1').hex())\" " +
                             Host("PEER.DBF");
        FILE* pipe = popen(script.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        size_t count = 0;
        // The output is read to its end before pclose, so the script can finish writing and its
        // exit status means success or failure of the script itself.
        while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, count);
        }
        ASSERT_EQ(pclose(pipe), 0) << output;
        std::istringstream lines(output);
        std::vector<std::string> expected = values;
        // The first memo was rewritten after the others had been stored, so its expected text
        // differs from the list that was written.
        expected[0] = "again";
        for (const std::string& value : expected) {
            std::string hex;
            // A missing line means that the peer saw fewer records than were written, and stops
            // the test.
            ASSERT_TRUE(std::getline(lines, hex));
            std::string text;
            // Turns two digits at a time back into a byte: "61" becomes 0x61, the letter a.
            for (size_t at = 0; at + 1 < hex.size(); at += 2) {
                text += static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16));
            }
            // The peer reads a dBASE IV block's stored length, header bytes included, so it
            // may see up to 8 bytes beyond the text.
            if (c.format == MemoFormat::Dbt4) {
                ASSERT_GE(text.size(), value.size());
                EXPECT_LE(text.size() - value.size(), 8u);
                // Cuts off the surplus after its size was checked, so the comparison below covers
                // exactly the text that was written.
                text.resize(value.size());
            }
            EXPECT_EQ(text, value);
        }
    }
}

}  // namespace
}  // namespace krdbf::storage
