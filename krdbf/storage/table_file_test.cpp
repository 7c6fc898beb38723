// Tests of the table layer on table files built byte by byte: header and layout validation,
// record reads (flags, OEM text, short files), the open-table cache, append order under
// injected write faults, the stored field forms, CREATE, DROP and PACK with a fault at
// every step.
#include "krdbf/storage/table_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "krdbf/messages.h"
#include "krdbf/storage/memo_file.h"
#include "krdbf/storage/table_test_fixture.h"
#include "platform/clock.h"
#include "tests/support/peer_reader.h"

namespace krdbf::storage {
namespace {

namespace dos = platform::dos;
using testing::Put16At;
using testing::RaisedBy;
using testing::TableBytes;
using testing::TableIIBytes;
using testing::TestField;

// One record takes 1 + 8 + 3 + 8 = 20 bytes with its flag byte, and the header 32 + 3 * 32 + 1 =
// 129 bytes, its terminator at offset 128. The tests below poke at these positions by number, for
// instance 129 + 20 * (n - 1) for the flag byte of record n, so changing a field here shifts them
// all.
const std::vector<TestField> kPeople = {{"NAME", 'C', 8}, {"AGE", 'N', 3}, {"BORN", 'D', 8}};

class TableFileTest : public testing::TableTest {
protected:
    // Builds the three-record table most cases start from: records 1 and 3 live, record 2 deleted.
    // With its end mark the file is 129 + 3 * 20 + 1 = 190 bytes long.
    std::string People(uint8_t version = 0x03) {
        return TableBytes(kPeople,
                          {" Alice    3019940101", "*Bob      4119830202", " Carol   00720010303"},
                          version);
    }
};

// ---- open and layout ----------------------------------------------------------------

TEST_F(TableFileTest, OpenAcceptsTheDriversFormatsAndRefusesOthers) {
    // A message of 0 stands for an open that must succeed; the count of open tables expected
    // afterwards is derived from it too.
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        uint16_t message;
    };

    // Every change is applied to an otherwise valid table, so a refusal has one cause. The offsets
    // used are 0 for the version, 8 and 10 for the header and record lengths (low byte first), 15
    // for the encryption mark, and 32 + 11 and 32 + 16 for the type and length of the first field.
    const Case cases[] = {
        {"dBASE III", [](std::string&) {}, 0},
        {"dBASE III with memo", [](std::string& b) { b[0] = '\x83'; }, 0},
        {"dBASE IV with memo", [](std::string& b) { b[0] = '\x8B'; }, 0},
        {"FoxPro 2", [](std::string& b) { b[0] = '\xF5'; }, 0},
        {"Visual Objects 0x07", [](std::string& b) { b[0] = 0x07; }, 0},
        {"Visual FoxPro 0x30", [](std::string& b) { b[0] = 0x30; }, kMsgInvalidFileFormat},
        {"Visual FoxPro 0x31", [](std::string& b) { b[0] = 0x31; }, kMsgInvalidFileFormat},
        {"Visual FoxPro 0x32", [](std::string& b) { b[0] = 0x32; }, kMsgInvalidFileFormat},
        {"dBASE 7 0x04", [](std::string& b) { b[0] = 0x04; }, kMsgInvalidFileFormat},
        {"dBASE 7 0x8C", [](std::string& b) { b[0] = '\x8C'; }, kMsgInvalidFileFormat},
        {"version 0", [](std::string& b) { b[0] = 0; }, kMsgInvalidFileFormat},
        {"encrypted", [](std::string& b) { b[15] = 1; }, kMsgEncrypted},
        {"header length 32", [](std::string& b) { Put16At(b, 8, 32); }, kMsgInvalidFileFormat},
        {"header length 0", [](std::string& b) { Put16At(b, 8, 0); }, kMsgInvalidFileFormat},
        {"header length 1", [](std::string& b) { Put16At(b, 8, 1); }, kMsgInvalidFileFormat},
        {"record length too short", [](std::string& b) { Put16At(b, 10, 19); },
         kMsgInvalidFileFormat},
        {"record length too long", [](std::string& b) { Put16At(b, 10, 21); },
         kMsgInvalidFileFormat},
        {"record length 0", [](std::string& b) { Put16At(b, 10, 0); }, kMsgInvalidFileFormat},
        {"terminator 0x0A", [](std::string& b) { b[128] = 0x0A; }, 0},
        {"terminator 0x0A, record length off by one",
         [](std::string& b) {
             // A 0x0A terminator passes in the case before this one, where the lengths add up.
             // Here the header claims 21 bytes against the 20 the fields need, which shows that
             // the tolerance for the terminator does not switch off the length check.
             b[128] = 0x0A;
             Put16At(b, 10, 21);
         },
         kMsgInvalidFileFormat},
        {"terminator 0x00", [](std::string& b) { b[128] = 0; }, kMsgInvalidFileFormat},
        {"terminator missing",
         [](std::string& b) {
             // Without the terminator the records begin right after the last descriptor, at 32 + 3
             // * 32 = 128. The header length is lowered to match, so that the file is consistent
             // apart from the lost byte; what then stands at 128 is the blank flag of record 1.
             b.erase(128, 1);
             Put16At(b, 8, 128);
         },
         kMsgInvalidFileFormat},
        {"field type X", [](std::string& b) { b[32 + 11] = 'X'; }, kMsgInvalidFileFormat},
        {"field type I", [](std::string& b) { b[32 + 11] = 'I'; }, kMsgInvalidFileFormat},
        {"field type 0", [](std::string& b) { b[32 + 11] = 0; }, kMsgInvalidFileFormat},
        {"field longer than the record", [](std::string& b) { b[32 + 16] = 100; },
         kMsgInvalidFileFormat},
        {"cut inside the descriptors", [](std::string& b) { b.resize(80); }, kMsgInvalidFileFormat},
        {"cut before the terminator", [](std::string& b) { b.resize(128); }, kMsgInvalidFileFormat},
        {"31 bytes", [](std::string& b) { b.resize(31); }, kMsgInvalidFileFormat},
        {"1 byte", [](std::string& b) { b.resize(1); }, kMsgInvalidFileFormat},
        {"empty", [](std::string& b) { b.clear(); }, kMsgInvalidFileFormat},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh copy for every case, as the changes edit the bytes in place and would otherwise
        // add up from case to case.
        std::string bytes = People();
        test.change(bytes);
        WriteHostFile("T.DBF", bytes);
        // RaisedBy answers the message number a call raises, or 0 if it raises nothing, so one
        // comparison serves both the accepted and the refused formats.
        uint16_t raised = RaisedBy([&] { OpenTable(owner_, "t", false); });
        EXPECT_EQ(raised, test.message);
        EXPECT_EQ(OpenTableCount(), test.message == 0 ? 1u : 0u);  // a failure leaves nothing
        // A table that stays open would answer the next open of T.DBF from the cache, and the
        // newly written bytes would not be looked at. The loop therefore empties the list before
        // the next round.
        while (owner_.tables != nullptr) {
            CloseFirstTable(owner_);
        }
    }
}

TEST_F(TableFileTest, OpenDecodesTheLayout) {
    // The version byte 0xF5 makes this table set both flags checked below: the FoxPro one among
    // the open flags and the dBASE III one among the table flags.
    WriteHostFile("PEOPLE.DBF", People(0xF5));
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->fileName, "C:\\PEOPLE.DBF");
    EXPECT_EQ(table->fieldCount, 3);
    EXPECT_EQ(table->recordCount, 3u);
    EXPECT_EQ(table->recordLength, 20);
    EXPECT_EQ(table->headerLength, 32 + 3 * 32 + 1);
    EXPECT_NE(table->openFlags & kOpenedFoxPro, 0);
    // The flag tells the layout, not the exact version byte: it is set for 0xF5 here and clear for
    // the dBASE II table further down, whose header is built differently.
    EXPECT_NE(table->tableFlags & kTableDbase3, 0);

    struct Expected {
        const char* name;
        char type;
        uint8_t length;
        uint16_t offset;
    };

    // Offsets count from the start of the record, where byte 0 is the deleted flag: NAME at 1, AGE
    // at 1 + 8 = 9, BORN at 9 + 3 = 12, and 12 + 8 = 20 is the record length.
    const Expected fields[] = {{"NAME", 'C', 8, 1}, {"AGE", 'N', 3, 9}, {"BORN", 'D', 8, 12}};
    for (size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(fields[index].name);
        EXPECT_STREQ(table->fields[index].name, fields[index].name);
        EXPECT_EQ(table->fields[index].type, fields[index].type);
        EXPECT_EQ(table->fields[index].length, fields[index].length);
        EXPECT_EQ(table->fields[index].offset, fields[index].offset);
    }
}

TEST_F(TableFileTest, EarlyTerminatorShortensTheFieldListAndPReadsAsNumeric) {
    for (char terminator : {'\x0D', '\x0A'}) {
        SCOPED_TRACE(static_cast<int>(terminator));
        // The type P field must come out as N. A record is 1 + 4 + 2 = 7 bytes, so the lengths add
        // up only if both fields before the terminator are counted and nothing after it is.
        std::string bytes = TableBytes({{"CODE", 'P', 4}, {"X", 'C', 2}}, {" 1234ab"});
        // Room for three descriptors, but the list ends after two.
        std::string header = bytes.substr(0, 32 + 64);
        // The terminator lands at offset 96 and 32 zero bytes fill the place of the third
        // descriptor, which gives a header of 129 bytes. The record starts at 129 and not at 97,
        // so a reader has to locate records by the header length and not by where the field list
        // ends.
        header += terminator;
        header += std::string(32, '\0');
        Put16At(header, 8, static_cast<uint16_t>(header.size()));
        WriteHostFile("P.DBF", header + " 1234ab\x1A");
        TableDescriptor* table = Open("p");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->fieldCount, 2);
        EXPECT_EQ(table->fields[0].type, 'N');
        RecordCursor cursor(*table);
        ReadRecord(cursor, 1);
        EXPECT_EQ(std::string(cursor.Record(), 7), " 1234ab");
        // The next round writes P.DBF anew with the other terminator, so this one has to be closed
        // for good and not kept in the cache.
        ReleaseTable(owner_, table, true, true);
    }
}

TEST_F(TableFileTest, HeaderLengthBeyondTheFileOpensButNoRecordReadsPastIt) {
    // Room for 2046 descriptors, the list ended early: the table opens, and every record
    // lies past the end of the file.
    std::string bytes = People();
    // The room for descriptors is (65535 - 33) / 32 = 2046, but the terminator at 128 still ends
    // the list after three. Record 1 would begin at 65535 in a file of 190 bytes, so the failure
    // shows at the first read and not at the open.
    Put16At(bytes, 8, 0xFFFF);
    WriteHostFile("FAR.DBF", bytes);
    TableDescriptor* table = Open("far");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->fieldCount, 3);
    RecordCursor cursor(*table);
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 1); }), kMsgRecordReadError);
}

TEST_F(TableFileTest, DbaseIIWithThirtyTwoFieldsOpens) {
    std::vector<TestField> fields;
    // Thirty-two fields of two bytes make records of 1 + 32 * 2 = 65 bytes. The dBASE II header is
    // 8 bytes, followed by 16 per field, so the terminator stands at 8 + 32 * 16 = 520 and the
    // records start at 521.
    for (int index = 0; index < 32; ++index) {
        fields.push_back({"F" + std::to_string(index), index % 2 == 0 ? 'C' : 'N', 2});
    }
    std::string bytes = TableIIBytes(fields, {std::string(65, 'x')});
    ASSERT_EQ(bytes[520], '\x0D');
    WriteHostFile("TWO.DBF", bytes);
    TableDescriptor* table = Open("two");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->fieldCount, 32);
    EXPECT_EQ(table->headerLength, 521);
    EXPECT_EQ(table->recordCount, 1u);
    EXPECT_EQ(table->tableFlags & kTableDbase3, 0);
    EXPECT_STREQ(table->fields[31].name, "F31");

    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
    };

    // The offsets are those of the dBASE II header: the first descriptor begins at 8 with its type
    // at 8 + 11, and the record length is the 16-bit value at 6. A date field is refused in this
    // format, and a length of 60 contradicts the 65 bytes of the fields.
    const Case broken[] = {
        {"type D", [](std::string& b) { b[8 + 11] = 'D'; }},
        {"no terminator", [](std::string& b) { b[520] = 0; }},
        {"lengths do not add up", [](std::string& b) { Put16At(b, 6, 60); }},
    };
    for (const Case& test : broken) {
        SCOPED_TRACE(test.what);
        std::string changed = bytes;
        test.change(changed);
        // TWO.DBF is still open here, so the broken variants go under another name; an open of the
        // same name would be answered by the descriptor already in the list.
        WriteHostFile("BAD.DBF", changed);
        EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, "bad", false); }), kMsgInvalidFileFormat);
    }
}

TEST_F(TableFileTest, NameLongerThanSeventyFiveIsRefused) {
    // A name of 76 characters raises the same message as a file that does not exist, while the DOS
    // device name CON, even behind a path, has a message of its own. The final count makes sure
    // that none of the three refusals leaves an entry in the list.
    std::string name(76, 'A');
    EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, name, false); }), kMsgCannotOpen);
    EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, "missing", false); }), kMsgCannotOpen);
    EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, "C:\\CON", false); }), kMsgReservedName);
    EXPECT_EQ(OpenTableCount(), 0u);
}

// ---- records ------------------------------------------------------------------------

TEST_F(TableFileTest, ReadRecordSetsTheDeletedFlag) {
    // The end mark is written into the flag position of record 3, at 129 + 2 * 20 = 169, to show
    // how a flag byte that is neither a blank nor an asterisk is read.
    std::string bytes = People();
    bytes[129 + 40] = '\x1A';  // flag byte of record 3
    WriteHostFile("PEOPLE.DBF", bytes);
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);

    struct Case {
        uint32_t recordNo;
        bool deleted;
        const char* text;
    };

    // Record 3 holds 0x1A as its flag on disk and still comes back live, with a blank in the
    // buffer: the asterisk marks a record deleted, and the odd byte is not passed on to the
    // caller.
    const Case cases[] = {
        {1, false, " Alice    3019940101"},
        {2, true, "*Bob      4119830202"},
        {3, false, " Carol   00720010303"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.recordNo);
        ReadRecord(cursor, test.recordNo);
        EXPECT_EQ(cursor.deleted, test.deleted);
        EXPECT_EQ(cursor.recordNo, test.recordNo);
        EXPECT_EQ(std::string(cursor.Record(), 20), test.text);
        // The cursor's buffer reaches one byte past the record and holds the end mark there. The
        // block and batch tests compare that extra byte as well, which is why they look at 62
        // bytes of a 61-byte record.
        EXPECT_EQ(cursor.Record()[20], '\x1A');
    }
}

TEST_F(TableFileTest, ReadRecordNeverReadsOutsideTheRecords) {
    std::string bytes = People();
    // The cut takes the end mark and five bytes of record 3, leaving 184 bytes. Record 3 would run
    // from 169 to 188, so it is incomplete although the header still counts three records.
    bytes.resize(bytes.size() - 6);  // the last record loses bytes
    WriteHostFile("PEOPLE.DBF", bytes);
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 0); }), kMsgRecordReadError);
    // The record is within the header's count but not wholly within the file, so the read has to
    // fail and not hand out 15 real bytes followed by whatever the buffer held.
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 3); }), kMsgRecordReadError);
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 4); }), kMsgRecordReadError);
    // A multiplication in 32 bits would wrap for this number: 0xFFFFFFFE * 20 comes out as -40,
    // and 129 - 40 = 89 lies inside the file. The range check must therefore work on the record
    // number, or on a wider type, and not on a wrapped offset.
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 0xFFFFFFFF); }), kMsgRecordReadError);
    // A good read after four failed ones shows that the cursor and the table remain usable.
    EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 2); }), 0);
}

TEST_F(TableFileTest, ReadsAroundAnotherProgramsFlagLock) {
    WriteHostFile("PEOPLE.DBF", People());
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    dos::Handle other = 0;
    // The second handle plays another program. It opens with deny-none sharing, so both opens can
    // stand side by side and the lock below is the only thing in the way.
    ASSERT_EQ(dos::Open("C:\\PEOPLE.DBF", dos::kAccessReadWrite | dos::kShareDenyNone, &other),
              dos::kOk);
    const uint32_t flagOffset = table->headerLength + table->recordLength;  // record 2
    ASSERT_EQ(dos::Lock(other, flagOffset, 1), dos::kOk);
    RecordCursor cursor(*table);
    // On disk record 2 begins with an asterisk at 129 + 20 = 149. With that byte locked the read
    // gives the other 19 bytes, puts a blank in the flag position and reports the record live
    // instead of failing.
    ReadRecord(cursor, 2);
    EXPECT_FALSE(cursor.deleted);  // the locked flag byte is not read
    EXPECT_EQ(std::string(cursor.Record(), 20), " Bob      4119830202");
    EXPECT_EQ(dos::Close(other), dos::kOk);
    // Closing the other handle gives up its lock, so the same read now sees the asterisk.
    ReadRecord(cursor, 2);
    EXPECT_TRUE(cursor.deleted);
}

// Many records of an OEM table, every seventh marked deleted, some with the end mark or
// another byte in the flag position: more than one scan block.
std::string ManyRecords(uint32_t count) {
    std::vector<std::string> records;
    for (uint32_t number = 1; number <= count; ++number) {
        // The order of the tests decides for common multiples: record 77 is divisible by 7 and 11
        // and is marked deleted, record 143 is divisible by 11 and 13 and gets the end mark.
        const char flag = number % 7 == 0    ? '*'
                          : number % 11 == 0 ? '\x1A'
                          : number % 13 == 0 ? 'x'
                                             : ' ';
        // The number at the front lets a test tell which record it has been given, and the byte
        // 0x81 is an OEM u-umlaut, so a read path that forgets the conversion gives a different
        // text.
        std::string text = std::to_string(number) + " M\x81ller";
        // Padding to the field's 60 characters gives records of 61 bytes, an odd size that does
        // not divide a 128 KB block evenly.
        text.resize(60, '.');
        records.push_back(flag + text);
    }
    return TableBytes({{"TEXT", 'C', 60}}, records);
}

TEST_F(TableFileTest, BlockReadsGiveWhatSingleReadsGive) {
    owner_.options |= kOptOemCharset;
    // 5000 * 61 = 305000 bytes of records against 131072 bytes in a block. As 2148 whole records
    // fit into a block, the loop crosses block boundaries while it compares.
    constexpr uint32_t kCount = 5000;  // 61-byte records: three blocks of 128 KB
    WriteHostFile("MANY.DBF", ManyRecords(kCount));
    TableDescriptor* table = Open("many");
    ASSERT_NE(table, nullptr);
    // Single reads serve as the reference. They go to a cursor of their own, so that a block read
    // which leaves part of its buffer untouched cannot pass by finding the right bytes already
    // there.
    RecordCursor single(*table);
    RecordCursor scanned(*table);
    RecordBlock block(*table);
    for (uint32_t recordNo = 1; recordNo <= kCount; ++recordNo) {
        ReadRecord(single, recordNo);
        block.Read(scanned, recordNo);
        ASSERT_EQ(scanned.recordNo, recordNo);
        ASSERT_EQ(scanned.deleted, single.deleted) << recordNo;
        ASSERT_EQ(std::string(scanned.Record(), 62), std::string(single.Record(), 62)) << recordNo;
    }
    // Outside the records the block raises what a single read raises.
    EXPECT_EQ(RaisedBy([&] { block.Read(scanned, 0); }), kMsgRecordReadError);
    // One past the last record is where the end mark stands, so the block must go by the record
    // count and not by the bytes that happen to be in the file.
    EXPECT_EQ(RaisedBy([&] { block.Read(scanned, kCount + 1); }), kMsgRecordReadError);
    // Backward too (each step may load a block of its own).
    block.Read(scanned, 17);
    // Record 17 has no special flag, and the comparison starts after the flag byte. The nine
    // characters are the number, a blank and the name, with 0x81 turned into the ANSI 0xFC.
    EXPECT_EQ(std::string(scanned.Record() + 1, 9), "17 M\xFCller");
}

TEST_F(TableFileTest, BlockReadsSeeThisDriversWritesAndAnotherProgramsLocks) {
    WriteHostFile("MANY.DBF", ManyRecords(300));
    TableDescriptor* table = Open("many");
    ASSERT_NE(table, nullptr);
    RecordCursor scanned(*table);
    RecordBlock block(*table);
    // All 300 records, 18300 bytes, fit into one block, so this read leaves record 2 in memory as
    // it was before the writes below. A block that did not notice them would give the old text.
    block.Read(scanned, 1);

    RecordCursor writer(*table);
    ReadRecord(writer, 2);
    // The pattern for changing a record: read it, edit the cursor's buffer behind the flag byte,
    // set dirty, write. The write goes through another cursor than the one the block fills, so the
    // block has to learn of it through the table and not through its own cursor.
    std::memcpy(writer.Record() + 1, "changed", 7);
    writer.dirty = true;
    WriteRecord(writer, false);
    block.Read(scanned, 2);
    EXPECT_EQ(std::string(scanned.Record() + 1, 7), "changed");
    // Record 2 is live, so the toggle marks it deleted. A change of the flag alone must also make
    // the block read again.
    WriteDeleteFlag(writer);
    block.Read(scanned, 2);
    EXPECT_TRUE(scanned.deleted);

    // Another program locks the flag byte of record 5: the block is read record by record,
    // and record 5 comes without its flag, as a single read gives it.
    block.Drop();
    dos::Handle other = 0;
    ASSERT_EQ(dos::Open("C:\\MANY.DBF", dos::kAccessReadWrite | dos::kShareDenyNone, &other),
              dos::kOk);
    // Four records precede record 5, so its flag byte stands at the header length plus 4 * 61.
    // Records 4 and 7 are read on either side of the lock to show that it does not spoil its
    // neighbours.
    ASSERT_EQ(dos::Lock(other, table->headerLength + 4u * table->recordLength, 1), dos::kOk);
    block.Read(scanned, 4);
    EXPECT_EQ(std::string(scanned.Record() + 1, 2), "4 ");
    block.Read(scanned, 7);  // deleted, readable: only record 5's flag is locked
    EXPECT_TRUE(scanned.deleted);
    EXPECT_EQ(dos::Close(other), dos::kOk);
}

TEST_F(TableFileTest, BlockReadsOfACutTableStopAtTheLastWholeRecord) {
    std::string bytes = ManyRecords(100);
    // 31 bytes go: the end mark and 30 of the 61 bytes of record 100. The header still counts 100
    // records, so the count alone does not tell that the last one is short.
    bytes.resize(bytes.size() - 1 - 30);  // end mark and half of record 100 gone
    WriteHostFile("CUT.DBF", bytes);
    TableDescriptor* table = Open("cut");
    ASSERT_NE(table, nullptr);
    RecordCursor scanned(*table);
    RecordBlock block(*table);
    for (uint32_t recordNo = 1; recordNo < 100; ++recordNo) {
        // The 99 whole records must all come through, although a block that covers them would also
        // take in the damaged end of the file.
        ASSERT_EQ(RaisedBy([&] { block.Read(scanned, recordNo); }), 0) << recordNo;
    }
    EXPECT_EQ(RaisedBy([&] { block.Read(scanned, 100); }), kMsgRecordReadError);
}

TEST_F(TableFileTest, BatchReadsGiveWhatSingleReadsGive) {
    owner_.options |= kOptOemCharset;
    constexpr uint32_t kCount = 5000;
    WriteHostFile("MANY.DBF", ManyRecords(kCount));
    TableDescriptor* table = Open("many");
    ASSERT_NE(table, nullptr);
    // Close runs (read in spans), lone far records (single reads), repeats, and numbers
    // outside the records, which Take reads (and fails) as a single read does.
    std::vector<uint32_t> recordNos = {0, 1, 2, 2, 3, 7, 11, 13, 40, 2000, 2001, 2003};
    // Takes 4000, 4003 and so on up to 4999, 334 numbers with gaps of two records, so that a span
    // also carries records which were not asked for. The number added after the loop lies one past
    // the end of the table.
    for (uint32_t recordNo = 4000; recordNo <= kCount; recordNo += 3) {
        recordNos.push_back(recordNo);
    }
    recordNos.push_back(kCount + 1);
    RecordBatch batch(*table);
    // The list contains 0 and 5001, yet this call is not expected to raise: a bad number is
    // reported by the Take of its own entry and does not cost the caller the rest of the batch.
    batch.Read(recordNos.data(), recordNos.size());
    RecordCursor single(*table);
    RecordCursor taken(*table);
    for (size_t entry = 0; entry < recordNos.size(); ++entry) {
        const uint32_t recordNo = recordNos[entry];
        const uint16_t expected = RaisedBy([&] { ReadRecord(single, recordNo); });
        // Take goes by the position in the list and not by the record number. That is what lets
        // record 2 stand in the list twice, at entries 2 and 3.
        ASSERT_EQ(RaisedBy([&] { batch.Take(taken, entry); }), expected) << recordNo;
        // After a failure there is no record to compare, so the loop goes on with the next entry
        // once both ways have raised the same message.
        if (expected != 0) {
            continue;
        }
        ASSERT_EQ(taken.recordNo, recordNo);
        ASSERT_EQ(taken.deleted, single.deleted) << recordNo;
        ASSERT_EQ(std::string(taken.Record(), 62), std::string(single.Record(), 62)) << recordNo;
    }
}

TEST_F(TableFileTest, BatchReadsSeeThisDriversWritesAndAnotherProgramsLocks) {
    WriteHostFile("MANY.DBF", ManyRecords(300));
    TableDescriptor* table = Open("many");
    ASSERT_NE(table, nullptr);
    // Another program locks the flag byte of record 7 (deleted): the span is left to single
    // reads, and record 7 comes without its flag (live), as a single read gives it; record
    // 14, deleted too, lies in a span of its own.
    dos::Handle other = 0;
    ASSERT_EQ(dos::Open("C:\\MANY.DBF", dos::kAccessReadWrite | dos::kShareDenyNone, &other),
              dos::kOk);
    // Six records come before record 7. The lock is set before the batch reads, so the batch meets
    // it while loading and not only at the Take.
    ASSERT_EQ(dos::Lock(other, table->headerLength + 6u * table->recordLength, 1), dos::kOk);
    // The Take calls below use positions in this list: entry 3 is record 7, entry 2 is record 6,
    // entry 7 is record 203 and entry 0 is record 2. The jump from 8 to 200 separates two groups
    // of neighbours.
    const uint32_t recordNos[] = {2, 5, 6, 7, 8, 200, 201, 203};
    RecordBatch batch(*table);
    batch.Read(recordNos, 8);
    RecordCursor taken(*table);
    // Entries are taken out of order, first 3 and then 2, so a batch may not rely on being walked
    // from front to back.
    batch.Take(taken, 3);
    EXPECT_EQ(std::string(taken.Record() + 1, 2), "7 ");
    EXPECT_FALSE(taken.deleted);
    batch.Take(taken, 2);
    EXPECT_EQ(std::string(taken.Record() + 1, 2), "6 ");
    EXPECT_EQ(dos::Close(other), dos::kOk);
    batch.Take(taken, 7);
    EXPECT_EQ(std::string(taken.Record() + 1, 4), "203 ");
    const uint32_t deleted[] = {14, 15};
    RecordBatch apart(*table);
    apart.Read(deleted, 2);
    apart.Take(taken, 0);
    EXPECT_TRUE(taken.deleted);

    // A write of this driver after the batch: Take reads the record again.
    RecordCursor writer(*table);
    ReadRecord(writer, 2);
    std::memcpy(writer.Record() + 1, "changed", 7);
    writer.dirty = true;
    WriteRecord(writer, false);
    // Entry 0 is record 2, which the batch loaded before the write. Its old text began with the
    // record number, so a stale copy would show at once.
    batch.Take(taken, 0);
    EXPECT_EQ(std::string(taken.Record() + 1, 7), "changed");
}

TEST_F(TableFileTest, OemTablesAreConvertedBothWays) {
    owner_.options |= kOptOemCharset;
    // "Müller" in code page 437: u-umlaut is 0x81.
    WriteHostFile("OEM.DBF", TableBytes({{"NAME", 'C', 8}}, {" M\x81ller  "}));
    TableDescriptor* table = Open("oem");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);
    ReadRecord(cursor, 1);
    EXPECT_EQ(std::string(cursor.Record() + 1, 6), "M\xFCller");
    // The caller's side is ANSI in both directions: the buffer is filled with 1252 text, and the
    // conversion to the code page of the file is left to WriteRecord.
    std::memcpy(cursor.Record() + 1, "\xC4rger ", 6);  // A-umlaut in 1252
    cursor.dirty = true;
    WriteRecord(cursor, false);
    std::string stored = ReadHostFile("OEM.DBF");
    // With a single field the header is 32 + 32 + 1 = 65 bytes, and one more byte skips the flag
    // of record 1.
    EXPECT_EQ(stored.substr(65 + 1, 6), "\x8Erger ");             // 0x8E in code page 437
    EXPECT_EQ(std::string(cursor.Record() + 1, 6), "\xC4rger ");  // the buffer stays ANSI
}

TEST_F(TableFileTest, DeleteFlagTogglesAndMarksTheTableModified) {
    WriteHostFile("PEOPLE.DBF", People());
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);
    ReadRecord(cursor, 1);
    // The call toggles and does not simply set: record 1 becomes deleted here, while record 2
    // below, stored with an asterisk, becomes live again. It goes straight to the file, without
    // the dirty flag and without WriteRecord.
    WriteDeleteFlag(cursor);
    EXPECT_TRUE(cursor.deleted);
    EXPECT_EQ(ReadHostFile("PEOPLE.DBF")[129], '*');
    // WriteDeleteFlag is given nothing but the cursor, so reading record 2 first is what makes it
    // the record to toggle. Its flag then stands at 129 + 20 = 149.
    ReadRecord(cursor, 2);
    WriteDeleteFlag(cursor);
    EXPECT_FALSE(cursor.deleted);
    EXPECT_EQ(ReadHostFile("PEOPLE.DBF")[149], ' ');
    EXPECT_NE(table->tableFlags & kTableModified, 0);

    // The change date is stamped into the header when the modified table is released, as year less
    // 1900, month and day in bytes 1 to 3. The fixed clock makes the result predictable, and it is
    // lifted right after so that later code sees the real date.
    platform::SetNowOverride(platform::LocalDateTime{2031, 7, 9, 0, 0, 0, 0});
    ReleaseTable(owner_, table, true, true);
    platform::SetNowOverride(std::nullopt);
    std::string stored = ReadHostFile("PEOPLE.DBF");
    EXPECT_EQ(stored.substr(1, 3), std::string("\x83\x07\x09", 3));  // 131 = 2031 - 1900
}

TEST_F(TableFileTest, AppendWritesRecordAndCountBeforeTheKeys) {
    WriteHostFile("PEOPLE.DBF", People());
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);
    // The question mark stands where the flag goes. The stored record must begin with a blank all
    // the same, so an append makes a live record whatever the buffer holds there.
    std::memcpy(cursor.Record(), "?Dave     5219720404", 20);
    std::vector<uint32_t> keyed;
    uint32_t countSeenByKeys = 0;
    // The callback looks at the file itself while the append is still running. Seeing a count of 4
    // at that point shows that record and count are on disk before a key for the record is made;
    // byte 4 is the low byte of the count, which is enough for a number this small.
    auto insertKeys = [&](uint32_t recordNo) {
        keyed.push_back(recordNo);
        std::string stored = ReadHostFile("PEOPLE.DBF");
        countSeenByKeys = static_cast<uint8_t>(stored[4]);
    };
    EXPECT_EQ(AppendRecord(cursor, insertKeys), 4u);
    EXPECT_EQ(keyed, std::vector<uint32_t>{4});
    EXPECT_EQ(countSeenByKeys, 4u);
    std::string stored = ReadHostFile("PEOPLE.DBF");
    // 129 + 60 = 189 is where the old end mark stood. The new record overwrites it, and a new end
    // mark follows.
    EXPECT_EQ(stored.substr(129 + 60), " Dave     5219720404\x1A");
    EXPECT_EQ(table->recordCount, 4u);
    EXPECT_NE(table->tableFlags & kTableGrew, 0);

    struct Case {
        const char* what;
        uint32_t failingWrite;  // 1: the record, 2: the count
    };

    // The number picks the write that fails, counted from the injection. Whichever it is, the
    // callback must not run and the count must stay 4 in memory and on disk; keys inserted earlier
    // would point at a record the table does not have.
    const Case faults[] = {{"record write fails", 1}, {"count write fails", 2}};
    for (const Case& test : faults) {
        SCOPED_TRACE(test.what);
        keyed.clear();
        dos::InjectFault(dos::FaultOp::Write, test.failingWrite, dos::kErrDiskFull);
        EXPECT_EQ(RaisedBy([&] { AppendRecord(cursor, insertKeys); }), kMsgDiskFull);
        EXPECT_TRUE(keyed.empty());
        EXPECT_EQ(table->recordCount, 4u);
        EXPECT_EQ(static_cast<uint8_t>(ReadHostFile("PEOPLE.DBF")[4]), 4);
        dos::ClearFaults();
    }
    // A count changed by another program is taken before the append.
    std::string bytes = ReadHostFile("PEOPLE.DBF");
    // The file still contains four records, but its header now admits to two. The next append must
    // give 3 and not 5, so the count is read from the file anew and not taken from the descriptor.
    // The call also shows that the key callback may be left out.
    bytes[4] = 2;
    WriteHostFile("PEOPLE.DBF", bytes);
    EXPECT_EQ(AppendRecord(cursor), 3u);
}

TEST_F(TableFileTest, DbaseIIRecordCountIsSixteenBitsAtOffsetOne) {
    WriteHostFile("TWO.DBF", TableIIBytes({{"A", 'C', 3}}, {" abc"}));
    TableDescriptor* table = Open("two");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);
    // A dBASE II record is handled through the same cursor and append as the others; what differs
    // is the header, with a 16-bit count at offset 1 and records that start at 521 even when there
    // is just one field.
    std::memcpy(cursor.Record(), " xyz", 4);
    EXPECT_EQ(AppendRecord(cursor), 2u);
    std::string stored = ReadHostFile("TWO.DBF");
    EXPECT_EQ(stored.substr(1, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(stored.substr(521), " abc xyz\x1A");
    // The date of this format stands at offsets 3 to 5 and in the order month, day, year, unlike
    // the year, month, day at 1 to 3 of dBASE III, where the count is kept further on.
    platform::SetNowOverride(platform::LocalDateTime{1999, 12, 31, 0, 0, 0, 0});
    ReleaseTable(owner_, table, true, true);
    platform::SetNowOverride(std::nullopt);
    EXPECT_EQ(ReadHostFile("TWO.DBF").substr(3, 3), "\x0C\x1F\x63");  // month, day, 99
}

// ---- the cache of open tables -----------------------------------------------------

TEST_F(TableFileTest, OpenTwiceGivesOneDescriptorWhateverTheCase) {
    // The file has a lower-case name on the host, and the opens spell it in upper case, in mixed
    // case, with and without the extension, and with a full path. All of them must end in one
    // descriptor, because the references and the record count are kept there.
    WriteHostFile("people.dbf", People());
    TableDescriptor* first = Open("PEOPLE");
    TableDescriptor* second = Open("people.dbf");
    TableDescriptor* third = Open("C:\\People.DBF");
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    EXPECT_EQ(OpenTableCount(), 1u);
    // All 16 bits of the mask are taken, so there is no bit left to give to another user of the
    // table and the open is refused although the file is fine.
    first->referenceMask = 0xFFFF;
    EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, "people", false); }), kMsgTooManyReferences);
    // The bits are given back because a table that is still referenced would not be released.
    first->referenceMask = 0;
}

TEST_F(TableFileTest, ReleasedTablesStayCachedUpToFileOpenCache) {
    // The setting limits how many unused tables are kept and not how many may be open: with a
    // limit of 2, all four referenced tables stay open below.
    owner_.openFileCache = 2;
    std::vector<TableDescriptor*> tables;
    for (char letter = 'A'; letter <= 'D'; ++letter) {
        std::string name(1, letter);
        WriteHostFile(name + ".DBF", People());
        tables.push_back(Open(name));
        // Marks the table as used, which protects it from being pushed out while the others are
        // opened.
        tables.back()->referenceMask = 1;
    }
    ASSERT_EQ(OpenTableCount(), 4u);

    struct Case {
        size_t released;
        size_t openAfter;
    };

    // Releasing A and B keeps both cached; releasing C pushes out the oldest unused (A).
    const Case steps[] = {{0, 4}, {1, 4}, {2, 3}};
    for (const Case& step : steps) {
        SCOPED_TRACE(step.released);
        // The reference has to go first, since a release leaves a referenced table alone. After C
        // is released, B and C are the two unused ones kept and D is still referenced, which makes
        // three.
        tables[step.released]->referenceMask = 0;
        ReleaseTable(owner_, tables[step.released], false, false);
        EXPECT_EQ(OpenTableCount(), step.openAfter);
    }
    EXPECT_EQ(owner_.tables, tables[2]);  // the last released is at the head
    for (TableDescriptor* table = owner_.tables; table != nullptr; table = table->next) {
        EXPECT_NE(table->fileName, "C:\\A.DBF");
    }
    // A referenced table is never released.
    ReleaseTable(owner_, tables[3], false, true);
    // D still has its reference bit, so the count does not move, although the last argument
    // differs from the releases above.
    EXPECT_EQ(OpenTableCount(), 3u);
}

TEST_F(TableFileTest, ReadOnlyOptionAndExclusiveOpen) {
    WriteHostFile("PEOPLE.DBF", People());
    owner_.options |= kOptReadOnlyTables;
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->tableFlags & kTableReadOnly, 0);
    RecordCursor cursor(*table);
    ReadRecord(cursor, 1);
    cursor.dirty = true;
    // The option does not hinder reading or editing the buffer; the refusal comes when the record
    // is to be written.
    EXPECT_EQ(RaisedBy([&] { WriteRecord(cursor, false); }), kMsgAccessDenied);
    ReleaseTable(owner_, table, true, true);
    // Whether a table is read-only is settled when it is opened and kept in its descriptor, so the
    // table is released before the option is taken back, and the next open decides anew.
    owner_.options &= static_cast<uint8_t>(~kOptReadOnlyTables);

    table = Open("people");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->tableFlags & kTableReadOnly, 0);
    // An exclusive open of a table that is already open and has no references turns the existing
    // descriptor exclusive and does not add a second one, so pointers to it stay valid.
    EXPECT_EQ(Open("people", true), table);
    EXPECT_NE(table->openFlags & kOpenedExclusive, 0);
    dos::Handle other = 0;
    // The other open asks for read access with the most permissive sharing, so what refuses it is
    // the exclusive hold of this table.
    EXPECT_NE(dos::Open("C:\\PEOPLE.DBF", dos::kAccessRead | dos::kShareDenyNone, &other),
              dos::kOk);
    // Another program holding the file makes an exclusive open fail; the table stays usable.
    ReleaseTable(owner_, table, true, true);
    table = Open("people");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(dos::Open("C:\\PEOPLE.DBF", dos::kAccessRead | dos::kShareDenyNone, &other),
              dos::kOk);
    EXPECT_EQ(RaisedBy([&] { OpenTable(owner_, "people", true); }), kMsgAccessDenied);
    RecordCursor after(*table);
    // The failed change to exclusive must not cost the table the handle it had: record 3 is still
    // read through the same descriptor.
    ReadRecord(after, 3);
    EXPECT_EQ(std::string(after.Record() + 1, 5), "Carol");
    EXPECT_EQ(dos::Close(other), dos::kOk);
}

TEST_F(TableFileTest, FolderWithoutWriteAccessMakesTheTableReadOnly) {
    // The permission bits of a folder do not bind root, so the table would open as writable and
    // the test would fail for a reason outside the code.
    if (geteuid() == 0) {
        GTEST_SKIP() << "running as root: a folder without write permission still takes files";
    }
    WriteHostFile("RO/PEOPLE.DBF", People());
    // Only the folder loses its write permission and the table file itself is left alone, so it is
    // the folder that makes the table read-only here.
    ASSERT_EQ(chmod(Host("RO").c_str(), 0555), 0);
    TableDescriptor* table = Open("C:\\RO\\PEOPLE");
    // The permission is restored before the first assertion, since a failure there leaves the test
    // at once and would leave behind a folder that cannot be emptied.
    chmod(Host("RO").c_str(), 0755);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->tableFlags & kTableReadOnly, 0);
}

// The same through the DOS layer, so that it runs as root too: the read/write open works,
// the probe beside the table is refused, and the table counts as read-only; a refused
// read/write open falls back to read-only.
TEST_F(TableFileTest, RefusedWriteProbeOrReadWriteOpenMakesTheTableReadOnly) {
    struct Case {
        const char* what;
        dos::FaultOp op;
    };

    // The two faults hit different steps of an open. The first refuses the creation of the probe
    // file after a good read/write open; the second refuses that open itself, and a further open,
    // for reading, then succeeds because the fault applies to the first call alone.
    const Case cases[] = {
        {"probe refused", dos::FaultOp::Create},
        {"read/write open refused", dos::FaultOp::Open},
    };
    WriteHostFile("PEOPLE.DBF", People());
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        dos::InjectFault(test.op, 1, dos::kErrAccessDenied);
        TableDescriptor* table = Open("people");
        dos::ClearFaults();
        ASSERT_NE(table, nullptr);
        EXPECT_NE(table->tableFlags & kTableReadOnly, 0);
        RecordCursor cursor(*table);
        ReadRecord(cursor, 3);
        EXPECT_EQ(std::string(cursor.Record() + 1, 5), "Carol");
        ReleaseTable(owner_, table, true, true);
    }
    // The counter-check: the same file opened without a fault is writable, so the flag above came
    // from the refusals and does not stick to the name.
    TableDescriptor* table = Open("people");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->tableFlags & kTableReadOnly, 0);
}

// ---- stored forms -------------------------------------------------------------------

// A packed decimal of the digits text (one per position) and sign, as the value layer
// hands it over.
std::vector<uint8_t> Packed(const std::string& digits, bool negative) {
    // Two digits share a byte and the sign takes the last half byte, so n digits need n / 2 + 1
    // bytes: five digits give three.
    std::vector<uint8_t> bytes(digits.size() / 2 + 1, 0);
    // With an even number of digits the sign would not fall on the low half of the last byte, so a
    // zero half byte is left in front. For example, 12 becomes 01 2C, while the odd 00150 with a
    // minus sign fills 00 15 0D from the first position.
    size_t nibble = digits.size() % 2 == 1 ? 0 : 1;
    auto put = [&bytes](size_t index, uint8_t value) {
        bytes[index / 2] |= static_cast<uint8_t>(index % 2 == 0 ? value << 4 : value);
    };
    for (char digit : digits) {
        put(nibble++, static_cast<uint8_t>(digit - '0'));
    }
    // The last half byte is the sign: D for negative, C for positive.
    put(nibble, negative ? 0x0D : 0x0C);
    return bytes;
}

TEST(TableStoredForms, NumbersAreRightAlignedWithSignAndPoint) {
    struct Case {
        uint8_t length;
        uint8_t decimals;
        const char* digits;
        bool negative;
        const char* stored;
    };

    // The digits have no point; its place follows from the decimals of the field. 00150 with two
    // decimals is 1.50, right-aligned in six positions with the sign directly before the first
    // digit. A negative zero loses its sign, and -0.12345678, eleven characters long, gives up its
    // leading zero to fit into ten.
    const Case cases[] = {
        {6, 2, "00150", true, " -1.50"},
        {6, 2, "00025", false, "  0.25"},
        {6, 2, "00025", true, " -0.25"},
        {6, 2, "12345", false, "123.45"},
        {6, 2, "00000", false, "  0.00"},
        {6, 2, "00000", true, "  0.00"},
        {4, 2, "025", true, "-.25"},  // only decimals + 2 long: no room for the zero
        {4, 2, "025", false, "0.25"},
        {5, 0, "00123", false, "  123"},
        {5, 0, "00123", true, " -123"},
        {3, 0, "000", false, "  0"},
        {1, 0, "7", false, "7"},
        {3, 0, "999", true, "***"},  // a negative value that fills every position
        {10, 8, "012345678", true, "-.12345678"},
        {19, 0, "1111111111111111040", false, "1111111111111111040"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.digits) + (test.negative ? " -" : " +"));
        FieldEntry field;
        field.type = 'N';
        field.length = test.length;
        field.decimals = test.decimals;
        std::vector<uint8_t> packed = Packed(test.digits, test.negative);
        // The buffer is one byte longer than the field on either side, and the number is stored
        // from the second byte on. The two marks at the ends then show a write that strays over
        // the edge.
        std::string out(test.length + 2, '#');
        StoreNumber(packed.data(), packed.size(), field, out.data() + 1);
        EXPECT_EQ(out.substr(1, test.length), test.stored);
        EXPECT_EQ(out.front(), '#');
        EXPECT_EQ(out.back(), '#');  // nothing beyond the field
    }
    FieldEntry field;
    field.length = 4;
    std::string out(4, '#');
    // A null pointer stands for SQL NULL, which these tables store as blanks and not as a zero;
    // the text and date routines below do the same.
    StoreNumber(nullptr, 0, field, out.data());
    EXPECT_EQ(out, "    ");
}

TEST(TableStoredForms, TextDateLogicalAndMemoReference) {
    FieldEntry text;
    text.length = 5;
    std::string out(5, '#');
    StoreText("ab", 2, text, out.data());
    EXPECT_EQ(out, "ab   ");
    // A text that is too long is cut to the field without an error here, and one that is too short
    // is filled up with blanks.
    StoreText("abcdefgh", 8, text, out.data());
    EXPECT_EQ(out, "abcde");
    StoreText(nullptr, 0, text, out.data());
    EXPECT_EQ(out, "     ");

    FieldEntry date;
    date.length = 8;
    out.assign(8, '#');
    // The value arrives in its 26-character timestamp form. The digits of the first ten characters
    // are kept without the hyphens, and the time of day is dropped.
    StoreDate("2024-03-05 00:00:00.000000", 26, date, out.data());
    EXPECT_EQ(out, "20240305");
    StoreDate(nullptr, 0, date, out.data());
    EXPECT_EQ(out, "        ");

    struct Case {
        int16_t value;
        char stored;
    };

    // The results follow the low two bits of the value: 0 gives F, 1 gives T, 2 gives N and 3
    // gives Y. So -1, with all bits set, is stored as Y, and 5, binary 101, as T.
    const Case logicals[] = {{0, 'F'}, {1, 'T'}, {2, 'N'}, {3, 'Y'}, {-1, 'Y'}, {5, 'T'}};
    FieldEntry logical;
    logical.length = 1;
    for (const Case& test : logicals) {
        SCOPED_TRACE(test.value);
        char stored = '#';
        StoreLogical(&test.value, logical, &stored);
        EXPECT_EQ(stored, test.stored);
    }

    FieldEntry memo;
    memo.length = 10;
    out.assign(10, '#');
    FormatMemoReference(1234, out.data(), memo.length);
    EXPECT_EQ(out, "      1234");
    EXPECT_EQ(ParseMemoReference(out.data(), memo.length), 1234u);
    // Block 0 means that there is no memo. It is written as blanks and not as a digit, and blanks
    // are parsed back to 0, so a record with an empty memo field needs no special case.
    FormatMemoReference(0, out.data(), memo.length);
    EXPECT_EQ(out, "          ");
    EXPECT_EQ(ParseMemoReference(out.data(), memo.length), 0u);
    memo.length = 4;  // a narrow memo field: a number that does not fit shows as stars
    FormatMemoReference(12345, out.data(), memo.length);
    EXPECT_EQ(out.substr(0, 4), "****");
}

// ---- the table's memo file ---------------------------------------------------------

TEST_F(TableFileTest, TableMemoOpensTheMemoFileOfTheTablesKindOnce) {
    struct Case {
        const char* what;
        uint8_t version;
        MemoFormat format;
        uint16_t blockSize;
        const char* memoName;
    };

    // The version byte decides both the format and the extension looked for; the block sizes
    // differ from case to case, so a size assumed by the code and not read from the file would be
    // noticed.
    const Case cases[] = {
        {"dBASE III", 0x83, MemoFormat::Dbt3, 512, "M.DBT"},
        {"dBASE IV", 0x8B, MemoFormat::Dbt4, 1024, "M.DBT"},
        {"FoxPro", 0xF5, MemoFormat::Fpt, 64, "M.FPT"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The first two cases both use M.DBT in different formats, so what the round before left
        // has to go before a new memo file is made.
        std::filesystem::remove(Host("M.DBT"));
        std::filesystem::remove(Host("M.FPT"));
        WriteHostFile("M.DBF", TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {}, test.version));
        MemoFile::Create(std::string("C:\\") + test.memoName, test.format, "M", test.blockSize);
        TableDescriptor* table = Open("m");
        ASSERT_NE(table, nullptr);
        // Opening the table does not open its memo file. The handle stays 0 until the first
        // TableMemo call, so a table whose memos are not used never needs the file.
        EXPECT_EQ(table->dbtHandle, 0);
        MemoFile& memo = TableMemo(*table);
        EXPECT_EQ(&TableMemo(*table), &memo);  // kept with the table
        EXPECT_EQ(memo.format(), test.format);
        EXPECT_EQ(memo.blockSize(), test.blockSize);
        EXPECT_EQ(table->memoBlockSize, test.blockSize);
        EXPECT_EQ(table->dbtHandle, memo.handle());
        RecordCursor cursor(*table);
        // The buffer is blanked because the append writes it as it stands. The flag is byte 0, ID
        // takes bytes 1 and 2, and NOTE starts at 3.
        std::memset(cursor.Record(), ' ', table->recordLength);
        // Writing the memo also puts its block number into the ten bytes of the field, so it has
        // to come before the append, which carries that number to the file.
        memo.Write("text", cursor.Record() + 3, false);
        AppendRecord(cursor);
        ReleaseTable(owner_, table, true, true);

        // The table is opened afresh, so the text now has to be found through what both files hold
        // and not through anything left in the descriptor.
        table = Open("m");
        ASSERT_NE(table, nullptr);
        RecordCursor reread(*table);
        ReadRecord(reread, 1);
        MemoReadState state;
        char text[8] = {};
        EXPECT_EQ(
            TableMemo(*table).Read(state, reread.Record() + 3, text, sizeof text, false, false), 4);
        EXPECT_EQ(std::string(text, 4), "text");
        ReleaseTable(owner_, table, true, true);
    }
}

TEST_F(TableFileTest, TableMemoOfAMissingOrDamagedMemoFileRaises) {
    struct Case {
        const char* what;
        const char* memoBytes;  // nullptr: no memo file
        uint16_t message;
    };

    // In the eight bytes of the damaged file the block size at 6 and 7 is zero. Positions in a
    // memo file are block numbers times this size, so the file is refused before any of them is
    // worked out.
    const Case cases[] = {
        {"missing", nullptr, kMsgFileNotFound},
        {"block size 0", "\x08\0\0\0\0\0\0\0", kMsgMemoReadError},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(Host("M.FPT"));
        WriteHostFile("M.DBF", TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {}, 0xF5));
        if (test.memoBytes != nullptr) {
            // The length is passed along because the string contains zero bytes and would
            // otherwise end at the first one.
            WriteHostFile("M.FPT", std::string(test.memoBytes, 8));
        }
        TableDescriptor* table = Open("m");
        ASSERT_NE(table, nullptr);
        // The table has opened without complaint; the trouble with its memo file shows when the
        // memo is first asked for. Afterwards pointer and handle must be empty, so that nothing
        // half opened stays with the table.
        EXPECT_EQ(RaisedBy([&] { (void)TableMemo(*table); }), test.message);
        EXPECT_EQ(table->memo, nullptr);
        EXPECT_EQ(table->dbtHandle, 0);
        ReleaseTable(owner_, table, true, true);
    }
}

// ---- CREATE TABLE -------------------------------------------------------------------

TEST_F(TableFileTest, CreateWritesADbaseIIIHeaderByteForByte) {
    platform::SetNowOverride(platform::LocalDateTime{2024, 3, 5, 0, 0, 0, 0});
    // The names go in with small letters and must be stored in capitals. The expected image comes
    // from the byte builder, with just the date filled in, year 2024 as 124, so every other byte
    // is compared too.
    CreateTableFile("C:\\NEW.DBF", {{"name", 'C', 10, 0}, {"Amount", 'N', 8, 2}}, 3, false);
    platform::SetNowOverride(std::nullopt);
    std::string expected = TableBytes({{"NAME", 'C', 10}, {"AMOUNT", 'N', 8, 2}}, {});
    expected[1] = 124;
    expected[2] = 3;
    expected[3] = 5;
    EXPECT_EQ(ReadHostFile("NEW.DBF"), expected);
    EXPECT_FALSE(HostExists("NEW.DBT"));
    TableDescriptor* table = Open("new");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->recordCount, 0u);
    EXPECT_EQ(table->fields[1].decimals, 2);
}

TEST_F(TableFileTest, CreateWithAMemoFieldMakesTheMemoFile) {
    owner_.options |= kOptOemCharset;
    // The order of the two steps matters for the name: the ANSI 0xC4 is already a capital, the
    // letters behind it are raised, and the conversion then turns 0xC4 into 0x8E of code page 437.
    CreateTableFile("C:\\MEMO.DBF", {{"\xC4nd", 'C', 4, 0}, {"NOTE", 'M', 10, 0}}, 4, true);
    std::string bytes = ReadHostFile("MEMO.DBF");
    // The version asked for is 4, but the file is marked 0x83, the dBASE III version with a memo,
    // and its memo file has the dBASE III form as well.
    EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0x83);
    EXPECT_EQ(bytes.substr(32, 3), "\x8END");  // upper case, then OEM
    // A whole header block: next free block 1, version byte 0x03 at 16, zeros elsewhere.
    std::string memoHeader(512, '\0');
    memoHeader[0] = 1;
    memoHeader[16] = 3;
    EXPECT_EQ(ReadHostFile("MEMO.DBT"), memoHeader);
}

TEST_F(TableFileTest, CreateDbaseIIAndItsLimit) {
    // A record is 1 + 3 + 5 = 9 bytes. The terminator follows the two descriptors at 8 + 2 * 16 =
    // 40, but the header keeps its fixed 521 bytes, so an empty table with its end mark is 522
    // bytes long.
    CreateTableFile("C:\\OLD.DBF", {{"A", 'C', 3, 0}, {"B", 'N', 5, 1}}, 2, false);
    std::string bytes = ReadHostFile("OLD.DBF");
    ASSERT_EQ(bytes.size(), 522u);
    EXPECT_EQ(bytes[0], 2);
    EXPECT_EQ(bytes.substr(6, 2), std::string("\x09\x00", 2));
    EXPECT_EQ(bytes[8 + 32], '\x0D');
    EXPECT_EQ(bytes[521], '\x1A');
    TableDescriptor* table = Open("old");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->fields[1].decimals, 1);

    // The fixed header has room for 32 descriptors: a 33rd would need 8 + 33 * 16 + 1 = 537 bytes.
    // The limit is checked before a file is left on disk.
    std::vector<NewField> many(33, NewField{"F", 'C', 1, 0});
    EXPECT_EQ(RaisedBy([&] { CreateTableFile("C:\\MANY.DBF", many, 2, false); }),
              kMsgIITooManyFields);
    EXPECT_FALSE(HostExists("MANY.DBF"));
}

TEST_F(TableFileTest, FailedCreateLeavesNoFiles) {
    struct Case {
        const char* what;
        dos::FaultOp op;
        uint32_t nth;
        uint16_t message;
    };

    // The numbers show the order of work: the table file is created, then the memo file is
    // created, written and closed, and the table header is written last. Each fault therefore
    // meets a different set of files that have to be removed again.
    const Case cases[] = {
        {"table create", dos::FaultOp::Create, 1, kMsgCannotCreate},
        {"memo create", dos::FaultOp::Create, 2, kMsgCannotCreate},
        {"memo header write", dos::FaultOp::Write, 1, kMsgDiskFull},
        {"memo close", dos::FaultOp::Close, 1, kMsgDiskFull},
        {"header write", dos::FaultOp::Write, 2, kMsgDiskFull},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        dos::InjectFault(test.op, test.nth, dos::kErrDiskFull);
        EXPECT_EQ(RaisedBy([&] {
                      CreateTableFile("C:\\F.DBF", {{"N", 'M', 10, 0}}, 3, false);
                  }),
                  test.message);
        // The faults are cleared before the host is asked about the files, so that the next case
        // starts counting from its own injection.
        dos::ClearFaults();
        EXPECT_FALSE(HostExists("F.DBF"));
        EXPECT_FALSE(HostExists("F.DBT"));
    }
    EXPECT_EQ(RaisedBy([&] { CreateTableFile("C:\\CON.DBF", {}, 3, false); }), kMsgReservedName);
}

TEST_F(TableFileTest, CreateRefusesLengthsTheHeaderCannotHold) {
    struct Case {
        const char* what;
        size_t fields;  // of length bytes each
        uint8_t length;
        uint8_t lastLength;  // one more field of this length (0: none)
        uint16_t message;
    };

    // Both lengths are 16-bit values in the header. The record of 256 * 255 + 254 + 1 = 65535
    // bytes just fits, and one more byte does not. A header of 32 + 2046 * 32 + 1 = 65505 bytes
    // fits, while one more field makes 65537, which would be stored as 1 if it were cut to 16
    // bits.
    const Case cases[] = {
        {"record length 65535", 256, 255, 254, 0},
        {"record length 65536", 256, 255, 255, kMsgCannotCreate},
        {"header length 65505", 2046, 1, 0, 0},
        {"header length 65537", 2047, 1, 0, kMsgCannotCreate},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::vector<NewField> fields(test.fields, NewField{"F", 'C', test.length, 0});
        if (test.lastLength != 0) {
            fields.push_back(NewField{"LAST", 'C', test.lastLength, 0});
        }
        EXPECT_EQ(RaisedBy([&] { CreateTableFile("C:\\WIDE.DBF", fields, 3, false); }),
                  test.message);
        EXPECT_EQ(HostExists("WIDE.DBF"), test.message == 0);
        // A length that is accepted must also be usable: the table is opened again, which checks
        // the stored lengths against all the fields.
        if (test.message == 0) {
            TableDescriptor* table = Open("wide");
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->fieldCount, fields.size());
            ReleaseTable(owner_, table, true, true);
            std::filesystem::remove(Host("WIDE.DBF"));
        }
    }
}

// ---- DROP TABLE ---------------------------------------------------------------------

TEST_F(TableFileTest, DropDeletesTheTableAndItsCompanions) {
    struct Case {
        uint8_t version;
        std::vector<const char*> companions;
        std::vector<const char*> kept;
    };

    // The table image has no memo field in any of these cases, so the version byte alone decides
    // which memo file goes with it. The .MDX goes too, while an .NDX, or a memo file of the other
    // kind, stays.
    const Case cases[] = {
        {0x83, {"T.DBT", "T.MDX"}, {"T.FPT"}},
        {0xF5, {"T.FPT", "T.MDX"}, {}},
        {0x03, {}, {"T.NDX"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.version);
        WriteHostFile("t.dbf", People(test.version));
        for (const char* name : test.companions) {
            WriteHostFile(name, "x");
        }
        for (const char* name : test.kept) {
            WriteHostFile(name, "x");
        }
        EXPECT_EQ(RaisedBy([&] { DropTable(owner_, "t"); }), 0);
        EXPECT_FALSE(HostExists("t.dbf"));
        for (const char* name : test.companions) {
            EXPECT_FALSE(HostExists(name)) << name;
        }
        for (const char* name : test.kept) {
            EXPECT_TRUE(HostExists(name)) << name;
            // The kept files are removed by hand, so that a later round starts without them.
            std::remove(Host(name).c_str());
        }
    }
    EXPECT_EQ(RaisedBy([&] { DropTable(owner_, "t"); }), kMsgCannotDelete);
}

TEST_F(TableFileTest, DropRefusesATableInUseAndClosesCachedOnes) {
    WriteHostFile("USED.DBF", People());
    WriteHostFile("IDLE.DBF", People());
    TableDescriptor* used = Open("used");
    ASSERT_NE(used, nullptr);
    // Any bit in the mask means that the table is in use and must not be dropped. The other table
    // is merely cached, so the drop closes it first and then deletes the file.
    used->referenceMask = 2;
    ASSERT_NE(Open("idle"), nullptr);
    EXPECT_EQ(RaisedBy([&] { DropTable(owner_, "used"); }), kMsgDeleteOpenFile);
    EXPECT_TRUE(HostExists("USED.DBF"));
    EXPECT_EQ(RaisedBy([&] { DropTable(owner_, "idle"); }), 0);
    EXPECT_FALSE(HostExists("IDLE.DBF"));
    // Only the referenced table is left in the list; the dropped one must not stay behind as a
    // descriptor without a file.
    EXPECT_EQ(OpenTableCount(), 1u);
    // Another program holding the file: the delete is refused.
    dos::Handle other = 0;
    WriteHostFile("HELD.DBF", People());
    ASSERT_EQ(dos::Open("C:\\HELD.DBF", dos::kAccessRead | dos::kShareDenyNone, &other), dos::kOk);
    EXPECT_EQ(RaisedBy([&] { DropTable(owner_, "held"); }), kMsgCannotDelete);
    EXPECT_EQ(dos::Close(other), dos::kOk);
    used->referenceMask = 0;
}

// ---- PACK ---------------------------------------------------------------------------

class PackTest : public testing::TableTest {
protected:
    // A memo table made through the driver's own routines: three records, the second
    // deleted, each with a memo.
    void MakeMemoTable() {
        // A record is 1 + 2 + 10 = 13 bytes long and the header 32 + 2 * 32 + 1 = 97. The three
        // short memos take one block each, numbers 1 to 3, because block 0 is the memo file's
        // header.
        CreateTableFile("C:\\M.DBF", {{"ID", 'N', 2, 0}, {"NOTE", 'M', 10, 0}}, 3, false);
        TableDescriptor* table = Open("m");
        ASSERT_NE(table, nullptr);
        MemoOpenOptions options;
        options.tableBaseName = "M";
        auto memo = MemoFile::Open("C:\\M.DBT", options);
        RecordCursor cursor(*table);
        const char* texts[] = {"first memo", "second memo", "third memo"};
        for (int index = 0; index < 3; ++index) {
            std::memset(cursor.Record(), ' ', table->recordLength);
            // Byte 2 is the second position of ID, so the IDs read as 1, 2 and 3, right-aligned
            // behind the blank set before.
            cursor.Record()[2] = static_cast<char>('1' + index);
            memo->Write(texts[index], cursor.Record() + 3, false);
            AppendRecord(cursor);
        }
        ReadRecord(cursor, 2);
        WriteDeleteFlag(cursor);
        // The helper's own memo handle is closed before the table goes, so that the tests can
        // rename or rewrite both files afterwards.
        memo.reset();
        ReleaseTable(owner_, table, true, true);
    }

    std::string MemoText(TableDescriptor& table, uint32_t recordNo) {
        RecordCursor cursor(table);
        ReadRecord(cursor, recordNo);
        MemoOpenOptions options;
        options.format = MemoFormatForVersion(table.version);
        options.tableBaseName = "M";
        // The memo file is opened separately, under the name and format that follow from the
        // table, and not through TableMemo. The text returned is therefore what stands on disk,
        // whatever memo file the descriptor has open.
        auto memo = MemoFile::Open(MemoFileName(table.fileName, options.format), options);
        MemoReadState state;
        char text[64] = {};
        int32_t length = memo->Read(state, cursor.Record() + 3, text, sizeof text, false, false);
        // A negative length means that there is no text and comes back as an empty string; it must
        // not reach the conversion to an unsigned size.
        return length >= 0 ? std::string(text, static_cast<size_t>(length)) : "";
    }
};

TEST_F(PackTest, PackDropsDeletedRecordsAndRenumbersMemos) {
    MakeMemoTable();
    TableDescriptor* table = Open("m");
    ASSERT_NE(table, nullptr);
    // A pack may run on a table that is in use. The caller's pointer must stay valid through it:
    // the same descriptor is checked below with its new count and a handle that is open again.
    table->referenceMask = 1;
    (void)TableMemo(*table);  // the old memo file is open with the table
    PackTable(owner_, *table);
    EXPECT_EQ(table->recordCount, 2u);
    EXPECT_NE(table->dbfHandle, 0);
    {
        // The table reaches the new memo file, not the old one it had open.
        RecordCursor second(*table);
        // Record 3 has moved up to number 2, so callers must not hold on to record numbers across
        // a pack.
        ReadRecord(second, 2);
        MemoReadState state;
        char text[16] = {};
        ASSERT_EQ(
            TableMemo(*table).Read(state, second.Record() + 3, text, sizeof text, false, false),
            10);
        EXPECT_EQ(std::string(text, 10), "third memo");
    }
    std::string bytes = ReadHostFile("M.DBF");
    // That is 97 + 2 * 13 + 1 = 124 bytes: the file really gets shorter and the deleted record is
    // not merely skipped.
    EXPECT_EQ(bytes.size(), size_t{table->headerLength} + 2 * table->recordLength + 1);
    EXPECT_EQ(bytes.back(), '\x1A');
    EXPECT_EQ(MemoText(*table, 1), "first memo");
    EXPECT_EQ(MemoText(*table, 2), "third memo");
    RecordCursor cursor(*table);
    ReadRecord(cursor, 2);
    EXPECT_EQ(std::string(cursor.Record(), 3), "  3");
    EXPECT_EQ(std::string(cursor.Record() + 3, 10), "         2");  // the memo moved up
    // The new memo file: a whole header block (next free 3 after two one-block memos,
    // version byte 0x03 at 16), then the memos.
    std::string memoHeader(512, '\0');
    memoHeader[0] = 3;
    memoHeader[16] = 3;
    const std::string memoBytes = ReadHostFile("M.DBT");
    EXPECT_EQ(memoBytes.substr(0, 512), memoHeader);
    EXPECT_EQ(memoBytes.substr(512, 12), "first memo\x1A\x1A");
    // These are the names a pack uses beside the table while it works; after success none of them
    // may be left.
    EXPECT_FALSE(HostExists("M.D$F"));
    EXPECT_FALSE(HostExists("M.D$T"));
    EXPECT_FALSE(HostExists("M.$BT"));
    table->referenceMask = 0;
}

TEST_F(PackTest, PackKeepsTheOriginalWhenAnyStepFails) {
    MakeMemoTable();
    const std::string originalTable = ReadHostFile("M.DBF");
    const std::string originalMemo = ReadHostFile("M.DBT");

    struct Case {
        const char* what;
        dos::FaultOp op;
        uint32_t nth;
    };

    // The numbers count calls of one kind from the start of the pack, so a change in how often it
    // reads or writes shifts which step a label stands for. The renames show the order of the
    // swap: the old memo file aside, the new one in, the table last.
    const Case cases[] = {
        {"work table create", dos::FaultOp::Create, 1},
        {"work memo create", dos::FaultOp::Create, 2},
        {"header copy", dos::FaultOp::Write, 1},
        {"record write", dos::FaultOp::Write, 4},
        {"end mark", dos::FaultOp::Write, 8},
        {"header read", dos::FaultOp::Read, 1},
        {"memo read", dos::FaultOp::Read, 3},
        {"commit", dos::FaultOp::Commit, 1},
        {"memo set aside", dos::FaultOp::Rename, 1},
        {"memo moved in", dos::FaultOp::Rename, 2},
        {"table replaced", dos::FaultOp::Rename, 3},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        TableDescriptor* table = Open("m");
        ASSERT_NE(table, nullptr);
        // The fault is set after the table has been opened, so that the count starts with the
        // first call of the pack.
        dos::InjectFault(test.op, test.nth, dos::kErrDiskFull);
        EXPECT_NE(RaisedBy([&] { PackTable(owner_, *table); }), 0);
        dos::ClearFaults();
        // Both files must match byte for byte. For the third rename this means that the two memo
        // renames already made are undone, as old records with new block numbers would show the
        // wrong memos.
        EXPECT_EQ(ReadHostFile("M.DBF"), originalTable);
        EXPECT_EQ(ReadHostFile("M.DBT"), originalMemo);
        EXPECT_FALSE(HostExists("M.D$F"));
        EXPECT_FALSE(HostExists("M.D$T"));
        EXPECT_FALSE(HostExists("M.$BT"));
        // The table is still usable afterwards.
        RecordCursor cursor(*table);
        EXPECT_EQ(RaisedBy([&] { ReadRecord(cursor, 3); }), 0);
        EXPECT_EQ(table->recordCount, 3u);
        ReleaseTable(owner_, table, true, true);
    }
    TableDescriptor* table = Open("m");
    ASSERT_NE(table, nullptr);
    // After all the failures an undisturbed pack has to work, which shows that none of them left
    // something behind that blocks the next one.
    PackTable(owner_, *table);
    EXPECT_EQ(table->recordCount, 2u);
}

// A fault at every call of every kind the pack makes, one at a time: afterwards the folder
// holds either the original table and memo file or the packed pair, never a mix or neither,
// and no work file; a pack that reports success has put the packed pair in place.
TEST_F(PackTest, AFaultAtAnyCallLeavesTheOldPairOrTheNewOne) {
    // The files are compared byte by byte between rounds, and the header contains a date. With a
    // fixed clock a run over midnight gives the same bytes.
    platform::SetNowOverride(platform::LocalDateTime{2025, 1, 2, 0, 0, 0, 0});
    MakeMemoTable();
    const std::string oldTable = ReadHostFile("M.DBF");
    const std::string oldMemo = ReadHostFile("M.DBT");
    auto packOnce = [&](dos::FaultOp op, uint32_t nth) {
        // Both files are put back before every pack, so each fault starts from the same old pair
        // whatever the round before left. A fault number of 0 means a pack without a fault.
        WriteHostFile("M.DBF", oldTable);
        WriteHostFile("M.DBT", oldMemo);
        TableDescriptor* table = Open("m");
        if (nth != 0) {
            dos::InjectFault(op, nth, dos::kErrDiskFull);
        }
        uint16_t raised = RaisedBy([&] { PackTable(owner_, *table); });
        // The faults end with the pack, so the release below cannot trip over one that was not
        // reached.
        dos::ClearFaults();
        (void)RaisedBy([&] { ReleaseTable(owner_, table, true, true); });
        return raised;
    };
    // The first run, without a fault, gives the packed pair that all later rounds are held
    // against. The two table images have to differ, or the comparison could not tell old from new.
    ASSERT_EQ(packOnce(dos::FaultOp::Open, 0), 0);
    const std::string newTable = ReadHostFile("M.DBF");
    const std::string newMemo = ReadHostFile("M.DBT");
    ASSERT_NE(newTable, oldTable);

    const dos::FaultOp ops[] = {dos::FaultOp::Open,   dos::FaultOp::Create, dos::FaultOp::Read,
                                dos::FaultOp::Write,  dos::FaultOp::Seek,   dos::FaultOp::Close,
                                dos::FaultOp::Commit, dos::FaultOp::Delete, dos::FaultOp::Rename};
    for (dos::FaultOp op : ops) {
        // Past the last call of a kind the pack succeeds every time; a few successes in a
        // row end the sweep (failures the pack may ignore, a close, also succeed).
        int successes = 0;
        // The number of calls is not known here, so the sweep goes on until four packs in a row
        // succeed; a failure sets the count back to 0. The bound of 200 keeps the loop finite if
        // that does not happen.
        for (uint32_t nth = 1; nth < 200 && successes < 4; ++nth) {
            SCOPED_TRACE("fault kind " + std::to_string(static_cast<int>(op)) + ", call " +
                         std::to_string(nth));
            const uint16_t raised = packOnce(op, nth);
            successes = raised == 0 ? successes + 1 : 0;
            const std::string table = ReadHostFile("M.DBF");
            const std::string memo = ReadHostFile("M.DBT");
            const bool oldPair = table == oldTable && memo == oldMemo;
            const bool newPair = table == newTable && memo == newMemo;
            // A pack that fails may still leave the new pair, when the fault comes after the files
            // have been swapped. A pack that reports success may not leave the old one.
            EXPECT_TRUE(raised == 0 ? newPair : oldPair || newPair) << raised;
            // A refused delete may leave a work file or the old memo set aside; the next
            // pack (the next round here) must not be hindered by it.
            if (op != dos::FaultOp::Delete) {
                EXPECT_FALSE(HostExists("M.D$F"));
                EXPECT_FALSE(HostExists("M.D$T"));
                EXPECT_FALSE(HostExists("M.$BT"));
            }
        }
    }
    platform::SetNowOverride(std::nullopt);
}

TEST_F(PackTest, PackOfAFoxProTableKeepsTheFptForm) {
    WriteHostFile("F.DBF", TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}},
                                      {"  1         1", "* 2         2", "  3         3"}, 0xF5));
    // An .FPT with block size 64: header block of 512 bytes, memos at blocks 8, 9, 10.
    std::string fpt(512, '\0');
    // Next free block 11 and block size 64, both stored with the high byte first. The 512-byte
    // header takes up 512 / 64 = 8 blocks, so the first memo is block 8, and three one-block memos
    // end before block 11.
    fpt[3] = 11;
    fpt[7] = 64;
    // Makes one memo block: an 8-byte head with the type 1 and the length of the text, both high
    // byte first, then the text, filled with zeros to the block size of 64.
    auto block = [](const std::string& text) {
        std::string bytes(8, '\0');
        bytes[3] = 1;
        bytes[7] = static_cast<char>(text.size());
        bytes += text;
        bytes.resize(64, '\0');
        return bytes;
    };
    fpt += block("one") + block("two") + block("three");
    WriteHostFile("F.FPT", fpt);
    std::string bytes = ReadHostFile("F.DBF");
    // The references point at blocks 8, 9 and 10.
    for (int index = 0; index < 3; ++index) {
        // Rewrites the last digit of the reference. The header is 97 bytes and a record 13, with
        // NOTE in bytes 3 to 12. For the third record the character set here is not a digit, so
        // the two bytes at 97 + 26 + 11 and 12 are replaced by 1 and 0 to give block 10.
        bytes[97 + index * 13 + 12] = static_cast<char>('8' + index);
        if (index == 2) {
            bytes[97 + index * 13 + 11] = '1';
            bytes[97 + index * 13 + 12] = '0';
        }
    }
    WriteHostFile("F.DBF", bytes);
    TableDescriptor* table = Open("f");
    ASSERT_NE(table, nullptr);
    PackTable(owner_, *table);
    EXPECT_EQ(table->recordCount, 2u);
    std::string packed = ReadHostFile("F.FPT");
    EXPECT_EQ(packed[7], 64);  // block size kept, big-endian
    RecordCursor cursor(*table);
    MemoOpenOptions options;
    options.format = MemoFormat::Fpt;
    // The memo file is opened after the pack, under its final name, so the records and references
    // are checked against the new file.
    auto memo = MemoFile::Open("C:\\F.FPT", options);
    const char* expected[] = {"one", "three"};
    for (uint32_t recordNo = 1; recordNo <= 2; ++recordNo) {
        SCOPED_TRACE(recordNo);
        ReadRecord(cursor, recordNo);
        MemoReadState state;
        char text[16] = {};
        int32_t length = memo->Read(state, cursor.Record() + 3, text, sizeof text, false, false);
        ASSERT_GE(length, 0);
        EXPECT_EQ(std::string(text, static_cast<size_t>(length)), expected[recordNo - 1]);
    }
    EXPECT_FALSE(HostExists("F.F$T"));
}

TEST_F(PackTest, PackOfADbaseIVTableKeepsItsMemoForm) {
    WriteHostFile("M.DBF", TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {}, 0x8B));
    MemoFile::Create("C:\\M.DBT", MemoFormat::Dbt4, "M", 1024);
    TableDescriptor* table = Open("m");
    ASSERT_NE(table, nullptr);
    {
        // The writing handle lives in this block and is closed at its end, before the pack has to
        // replace the memo file under the same name.
        MemoOpenOptions options;
        options.format = MemoFormat::Dbt4;
        options.tableBaseName = "M";
        auto memo = MemoFile::Open("C:\\M.DBT", options);
        ASSERT_EQ(memo->blockSize(), 1024u);
        RecordCursor cursor(*table);
        // With its 8-byte block head the first text takes 1508 bytes, which is two blocks of 1024.
        // Before the pack the memos start at blocks 1, 3 and 4; without the middle one the last
        // moves to block 3.
        const std::string texts[] = {std::string(1500, 'a'), "gone", "kept"};
        for (int index = 0; index < 3; ++index) {
            std::memset(cursor.Record(), ' ', table->recordLength);
            cursor.Record()[2] = static_cast<char>('1' + index);
            memo->Write(texts[index], cursor.Record() + 3, false);
            AppendRecord(cursor);
        }
        ReadRecord(cursor, 2);
        WriteDeleteFlag(cursor);
    }
    PackTable(owner_, *table);
    EXPECT_EQ(table->recordCount, 2u);
    EXPECT_EQ(MemoText(*table, 2), "kept");
    std::string memoBytes = ReadHostFile("M.DBT");
    EXPECT_EQ(memoBytes.substr(20, 2), std::string("\x00\x04", 2));  // block size 1024 kept
    // The first memo takes two blocks, so the second starts at block 3.
    RecordCursor cursor(*table);
    ReadRecord(cursor, 2);
    EXPECT_EQ(std::string(cursor.Record() + 3, 10), "         3");
    // A dBASE IV memo begins with these four bytes, so finding them at 3 * 1024 shows that the
    // reference in the record leads to the start of a memo.
    EXPECT_EQ(memoBytes.substr(3 * 1024, 4), std::string("\xFF\xFF\x08\x00", 4));
}

TEST_F(PackTest, PackOfADbaseIITableAndOfATableWhoseMemoIsMissing) {
    // Records 1 and 3 are deleted, so both survivors have to move. The new count is written as 16
    // bits at offset 1, and the records still follow the fixed 521-byte header.
    WriteHostFile("TWO.DBF", TableIIBytes({{"A", 'C', 3}}, {"*abc", " def", "*ghi", " jkl"}));
    TableDescriptor* two = Open("two");
    ASSERT_NE(two, nullptr);
    PackTable(owner_, *two);
    EXPECT_EQ(two->recordCount, 2u);
    std::string bytes = ReadHostFile("TWO.DBF");
    EXPECT_EQ(bytes.substr(1, 2), std::string("\x02\x00", 2));
    EXPECT_EQ(bytes.substr(521), " def jkl\x1A");

    WriteHostFile("NOMEMO.DBF",
                  TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {"  1         5"}, 0x83));
    TableDescriptor* table = Open("nomemo");
    ASSERT_NE(table, nullptr);
    // The record refers to block 5 of a memo file that does not exist. The table opens without it,
    // but a pack has to copy the memo and must not go on without it, so it raises and leaves the
    // table as it was.
    const std::string before = ReadHostFile("NOMEMO.DBF");
    EXPECT_EQ(RaisedBy([&] { PackTable(owner_, *table); }), kMsgMemoReadError);
    EXPECT_EQ(ReadHostFile("NOMEMO.DBF"), before);
    EXPECT_FALSE(HostExists("NOMEMO.D$F"));
}

TEST_F(PackTest, PackWritesTheNextFreeBlockInThirtyTwoBits) {
    // One memo of more than 65535 blocks (a sparse run of zero bytes ended by 0x1A), and an
    // old header whose next-free value has a different high word.
    WriteHostFile("BIG.DBF",
                  TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {"  1         1"}, 0x83));
    // 65600 blocks of 512 bytes, about 33.6 million bytes, push the next free block above the
    // largest 16-bit number.
    const uint64_t length = 65600ull * 512;
    {
        std::string header(512, '\0');
        header[2] = 3;  // next free 0x00030000
        WriteHostFile("BIG.DBT", header);
        FILE* memo = std::fopen(Host("BIG.DBT").c_str(), "r+b");
        ASSERT_NE(memo, nullptr);
        // Seeking past the end and writing there leaves a gap that reads as zeros, so the file
        // gets its length without all those bytes being written. The two 0x1A are what ends the
        // memo.
        ASSERT_EQ(fseeko(memo, static_cast<off_t>(512 + length), SEEK_SET), 0);
        std::fputs("\x1A\x1A", memo);
        std::fclose(memo);
    }
    TableDescriptor* table = Open("big");
    ASSERT_NE(table, nullptr);
    PackTable(owner_, *table);
    std::string head = ReadHostFile("BIG.DBT").substr(0, 4);
    // The memo and its two end bytes are rounded up to whole blocks, 65601 of them, and the header
    // block comes on top: 65602, or 0x00010042. A pack that set the low 16 bits and kept the old
    // high word would give 0x00030042.
    const uint32_t nextFree = 1 + static_cast<uint32_t>((length + 2 + 511) / 512);
    ASSERT_GT(nextFree, 0xFFFFu);
    std::string expected(4, '\0');
    for (int index = 0; index < 4; ++index) {
        // The number is stored low byte first, so the expected bytes are 42 00 01 00.
        expected[index] = static_cast<char>(nextFree >> (8 * index));
    }
    EXPECT_EQ(head, expected);
}

TEST_F(PackTest, PackRefusesAReadOnlyTable) {
    struct Case {
        const char* what;
        bool option;  // the connection's read-only option, else a file that refuses writes
    };

    const Case cases[] = {{"read-only option", true}, {"read-only open", false}};
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        WriteHostFile("R.DBF", TableBytes({{"ID", 'N', 2}}, {"  1", "* 2"}));
        const std::string before = ReadHostFile("R.DBF");
        if (test.option) {
            owner_.options |= kOptReadOnlyTables;
        } else {
            // Refusing the first open makes the table fall back to read-only access, so the second
            // case reaches the same state without the option.
            dos::InjectFault(dos::FaultOp::Open, 1, dos::kErrAccessDenied);
        }
        TableDescriptor* table = Open("r");
        dos::ClearFaults();
        // Option and fault are both taken back before the pack. The refusal has to come from the
        // flag in the descriptor, set at the open, and not from a fault still waiting.
        owner_.options &= ~kOptReadOnlyTables;
        ASSERT_NE(table, nullptr);
        ASSERT_NE(table->tableFlags & kTableReadOnly, 0);
        EXPECT_EQ(RaisedBy([&] { PackTable(owner_, *table); }), kMsgAccessDenied);
        EXPECT_EQ(ReadHostFile("R.DBF"), before);
        EXPECT_FALSE(HostExists("R.D$F"));
        ReleaseTable(owner_, table, true, true);
    }
}

TEST_F(PackTest, PackRefusesATableWithAnIndexItCannotRebuild) {
    WriteHostFile("I.DBF", TableBytes({{"ID", 'N', 2}}, {"  1", "* 2"}));
    // The content is no real index; that a file of this name lies beside the table is enough. A
    // pack gives records new numbers, so without a way to rebuild the index it is refused and the
    // table stays as it was.
    WriteHostFile("I.MDX", "index");
    TableDescriptor* table = Open("i");
    ASSERT_NE(table, nullptr);
    const std::string before = ReadHostFile("I.DBF");
    EXPECT_EQ(RaisedBy([&] { PackTable(owner_, *table); }), kMsgIndexOutOfDate);
    EXPECT_EQ(ReadHostFile("I.DBF"), before);
    int rebuilt = 0;
    PackHooks hooks;
    // The hook takes over the rebuilding and makes the pack acceptable. It is called once, and at
    // that point the descriptor already shows the packed table with its single live record.
    hooks.rebuildIndexes = [&rebuilt](TableDescriptor& packed) {
        EXPECT_EQ(packed.recordCount, 1u);
        ++rebuilt;
    };
    PackTable(owner_, *table, hooks);
    EXPECT_EQ(rebuilt, 1);
}

// ---- other readers ------------------------------------------------------------------

// Runs script (Python, with dbfread imported and the table's path as argv[1]) over the host
// file table and answers what it printed; the exit status must be 0.
std::string RunPeer(const std::string& table, const std::string& script) {
    // The script stands between double quotes on the shell's command line, so it has to keep to
    // single quotes for its own strings. Error output is joined to the normal output, which puts a
    // Python traceback into the failure message.
    const std::string command =
        kr_test::PeerPython() + " -c \"import dbfread, sys\n" + script + "\" " + table + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "<popen failed>";
    }
    std::string output;
    char buffer[4096];
    size_t count = 0;
    // The output is read to its end before pclose waits for the process, since a child that fills
    // the pipe would otherwise not finish.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, count);
    }
    int status = pclose(pipe);
    // An exit status other than 0 is put in front of the output, so that the comparison with the
    // expected text fails even if the right lines were printed before.
    return status == 0 ? output : "<exit " + std::to_string(status) + "> " + output;
}

// A table with memos made by CREATE TABLE, filled, then packed: the peer reads the empty
// table and its memo file, the filled one, and the packed one with every memo text.
TEST_F(TableFileTest, CreatedAndPackedMemoTablesAreReadByDbfread) {
    if (kr_test::PeerPython().empty()) {
        GTEST_SKIP() << "python3-dbfread is not installed; the peer check is skipped";
    }
    const std::string script =
        "t = dbfread.DBF(sys.argv[1], encoding='latin-1', char_decode_errors='strict')\n"
        "print(len(t), len(t.deleted), [(r['ID'], r['NOTE']) for r in t])";
    CreateTableFile("C:\\MEMO.DBF", {{"ID", 'N', 2, 0}, {"NOTE", 'M', 10, 0}}, 3, false);
    // A table without records has to be readable too, together with its memo file of one header
    // block.
    EXPECT_EQ(RunPeer(Host("MEMO.DBF"), script), "0 0 []\n");

    TableDescriptor* table = Open("memo");
    ASSERT_NE(table, nullptr);
    {
        MemoOpenOptions options;
        options.tableBaseName = "MEMO";
        auto memo = MemoFile::Open("C:\\MEMO.DBT", options);
        RecordCursor cursor(*table);
        // The texts cover a one-block memo, one that runs over the 512 bytes of a block, and an
        // empty one, which the peer reports as None.
        const std::string texts[] = {"one", std::string(600, 'b'), "", "four"};
        for (int index = 0; index < 4; ++index) {
            std::memset(cursor.Record(), ' ', table->recordLength);
            cursor.Record()[2] = static_cast<char>('1' + index);
            memo->Write(texts[index], cursor.Record() + 3, false);
            AppendRecord(cursor);
        }
        ReadRecord(cursor, 1);
        WriteDeleteFlag(cursor);
    }
    const std::string b600 = "'" + std::string(600, 'b') + "'";
    // The driver still has the table open here, so the peer sees what the appends and the delete
    // mark have put into the file and does not depend on the release. Three records are live and
    // one is deleted.
    EXPECT_EQ(RunPeer(Host("MEMO.DBF"), script),
              "3 1 [(2, " + b600 + "), (3, None), (4, 'four')]\n");
    PackTable(owner_, *table);
    ReleaseTable(owner_, table, true, true);
    // After the pack the deleted count drops to 0, while the three live records and their texts
    // are the same as before.
    EXPECT_EQ(RunPeer(Host("MEMO.DBF"), script),
              "3 0 [(2, " + b600 + "), (3, None), (4, 'four')]\n");
}

// PACK of the other two memo forms (dBASE IV .DBT, FoxPro .FPT) gives files the peer reads.
TEST_F(TableFileTest, PackedDbaseIVAndFoxProTablesAreReadByDbfread) {
    if (kr_test::PeerPython().empty()) {
        GTEST_SKIP() << "python3-dbfread is not installed; the peer check is skipped";
    }

    struct Case {
        const char* what;
        uint8_t version;
        MemoFormat format;
        uint16_t blockSize;
    };

    const Case cases[] = {
        {"dBASE IV", 0x8B, MemoFormat::Dbt4, 512},
        {"FoxPro", 0xF5, MemoFormat::Fpt, 64},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::filesystem::remove(Host("P.DBT"));
        std::filesystem::remove(Host("P.FPT"));
        WriteHostFile("P.DBF", TableBytes({{"ID", 'N', 2}, {"NOTE", 'M', 10}}, {}, test.version));
        // The name is worked out from the table and the format, .DBT or .FPT, so the test and the
        // driver agree on which file belongs to the table.
        const std::string memoName = MemoFileName("C:\\P.DBF", test.format);
        MemoFile::Create(memoName, test.format, "P", test.blockSize);
        TableDescriptor* table = Open("p");
        ASSERT_NE(table, nullptr);
        {
            MemoOpenOptions options;
            options.format = test.format;
            options.tableBaseName = "P";
            auto memo = MemoFile::Open(memoName, options);
            RecordCursor cursor(*table);
            // The first memo belongs to the record deleted below, so both remaining memos move to
            // other blocks, and the long one takes more than one block in either format.
            const std::string texts[] = {"gone", std::string(700, 'x'), "last"};
            for (int index = 0; index < 3; ++index) {
                std::memset(cursor.Record(), ' ', table->recordLength);
                cursor.Record()[2] = static_cast<char>('1' + index);
                memo->Write(texts[index], cursor.Record() + 3, false);
                AppendRecord(cursor);
            }
            ReadRecord(cursor, 1);
            WriteDeleteFlag(cursor);
        }
        PackTable(owner_, *table);
        ReleaseTable(owner_, table, true, true);
        // The peer counts a dBASE IV memo's length with its 8-byte block header, so it may
        // see up to 8 bytes more: compare the text's own length only.
        EXPECT_EQ(RunPeer(Host("P.DBF"),
                          "t = dbfread.DBF(sys.argv[1], encoding='latin-1')\n"
                          "print(len(t), [(r['ID'], r['NOTE'][:700]) for r in t])"),
                  "2 [(2, '" + std::string(700, 'x') + "'), (3, 'last')]\n");
    }
}

TEST_F(TableFileTest, TablesWeWriteAreReadByDbfread) {
    if (kr_test::PeerPython().empty()) {
        GTEST_SKIP() << "python3-dbfread is not installed; the peer check is skipped";
    }
    CreateTableFile(
        "C:\\PEER.DBF",
        {{"NAME", 'C', 8, 0}, {"AMOUNT", 'N', 6, 2}, {"DAY", 'D', 8, 0}, {"OK", 'L', 1, 0}}, 3,
        false);
    TableDescriptor* table = Open("peer");
    ASSERT_NE(table, nullptr);
    RecordCursor cursor(*table);

    struct Row {
        const char* name;
        const char* digits;
        bool negative;
        const char* date;
        int16_t ok;
    };

    const Row rows[] = {{"Alice", "00150", true, "2024-03-05", 1},
                        {"Bob", "00025", false, "1999-12-31", 0}};
    for (const Row& row : rows) {
        // The offsets follow from the field lengths: NAME at 1, AMOUNT at 1 + 8 = 9, DAY at 9 + 6
        // = 15 and OK at 15 + 8 = 23. Every field is stored over its full width, so the second row
        // leaves nothing of the first in the shared buffer.
        StoreText(row.name, std::strlen(row.name), table->fields[0], cursor.Record() + 1);
        std::vector<uint8_t> packed = Packed(row.digits, row.negative);
        StoreNumber(packed.data(), packed.size(), table->fields[1], cursor.Record() + 9);
        StoreDate(row.date, 10, table->fields[2], cursor.Record() + 15);
        StoreLogical(&row.ok, table->fields[3], cursor.Record() + 23);
        AppendRecord(cursor);
    }
    // The table is closed before the peer reads it, so the check covers the file in its finished
    // state, date included.
    ReleaseTable(owner_, table, true, true);
    std::string script = kr_test::PeerPython() +
                         " -c \"import dbfread; "
                         "print([list(r.values()) for r in dbfread.DBF('" +
                         Host("PEER.DBF") + "')])\" > " + Host("peer.txt");
    ASSERT_EQ(std::system(script.c_str()), 0);
    // The peer returns typed values, so this checks more than the bytes: 00150 with a minus sign
    // and two decimals must come back as -1.5, the eight date digits as a date and the T and F as
    // Booleans.
    EXPECT_EQ(ReadHostFile("peer.txt"),
              "[['Alice', -1.5, datetime.date(2024, 3, 5), True], "
              "['Bob', 0.25, datetime.date(1999, 12, 31), False]]\n");
}

}  // namespace
}  // namespace krdbf::storage
