// The sorter against SQLite: random rows with text and number keys (numbers in their
// sortable form), ASC and DESC, empty values with and without ANSI null handling, many
// duplicates, come out as SQLite's ORDER BY ..., rowid gives them, sorted in memory, in runs
// with one merge, and in several merge passes under a tiny memory budget. Also: a result of
// exactly one buffer writes no file, the neighbour information DISTINCT and grouping use,
// cancel (1227), too little memory (3907), and file faults at every call, which raise the
// file's message and leave no file behind.
#include "krdbf/query/sorter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/numbers.h"
#include "platform/codepage.h"
#include "platform/dos_test_fixture.h"
#include "tests/support/sqlite_peer.h"

namespace krdbf::query {
namespace {

namespace dos = platform::dos;

// Runs call and turns a DriverError into its message id, so that tests can compare it with a
// constant. 0 stands for a call that came back normally; an exception of another type is not
// caught here and fails the test in gtest.
uint16_t RaisedBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const DriverError& error) {
        return error.messageId;
    }
    return 0;
}

// A row of the test table; empty texts and missing numbers are NULL.
struct Row {
    std::string t;
    std::string u;
    // When false the row counts as NULL whatever n holds: MakeRecord leaves the number's bytes
    // zero, and the SQL inserts pick NULL through their CASE.
    bool hasNumber = false;
    double n = 0;
};

// The sort record of a row: t (4 bytes) at 0, u (4) at 4, n (8, sortable) at 8, then the
// row's number (4, most significant first) at 16. Empty values are zero bytes.
constexpr size_t kRecordLength = 20;

enum class Column : uint8_t { T, U, N };

// One ORDER BY column. flags combines kKeyDescending and kKeyAnsiNulls; MakeKey hands it to the
// sorter and OrderBy translates it to SQL, so both sides sort by the same description.
struct KeyColumn {
    Column column;
    uint8_t flags;
};

// Requires texts of at most 4 bytes: the copies are not bounded, and a longer t would run into u.
// RandomRows makes at most 3.
void MakeRecord(const Row& row, uint32_t rowNo, uint8_t* record) {
    // Clearing first writes every byte, as a SortFiller must, and pads short texts with zeros, so
    // that "a" sorts before "ab" as in SQLite. It also gives empty texts and missing numbers their
    // zero form.
    std::memset(record, 0, kRecordLength);
    std::memcpy(record, row.t.data(), row.t.size());
    std::memcpy(record + 4, row.u.data(), row.u.size());
    if (row.hasNumber) {
        sql::SortableFromNumber(row.n, record + 8);
    }
    // The row number lies behind all key parts, so it takes no part in the comparison. It only
    // identifies the row afterwards, and ties have to be settled by the sorter itself.
    StorePosition(record + 16, rowNo);
}

// The first column becomes the most significant key part. The offsets and lengths must match the
// layout MakeRecord writes.
SortKey MakeKey(const std::vector<KeyColumn>& columns) {
    SortKey key;
    for (const KeyColumn& column : columns) {
        switch (column.column) {
            case Column::T:
                key.AddPart(0, 4, column.flags, KeyKind::Text);
                break;
            case Column::U:
                key.AddPart(4, 4, column.flags, KeyKind::Text);
                break;
            case Column::N:
                key.AddPart(8, 8, column.flags, KeyKind::Bytes);
                break;
        }
    }
    // The key parts end at byte 16 at the latest; the explicit length makes the sorter carry the 4
    // bytes of the row number as well.
    key.SetRecordLength(kRecordLength);
    return key;
}

// Random rows with many ties: short texts from a small alphabet, small numbers.
std::vector<Row> RandomRows(size_t count, uint32_t seed) {
    // A fixed seed and plain remainders of the generator's output, whose sequence the C++ standard
    // fixes, give the same rows on every run and platform.
    std::mt19937 random(seed);
    // The array has a seventh element, its terminating zero; drawing modulo 6 keeps it out of the
    // texts, where it could not be told from padding.
    const char alphabet[] = "abAB0~";
    const double numbers[] = {-1e9, -3.5, -1, -0.25, 0, 0.25, 1, 2, 7.75, 1e12};
    std::vector<Row> rows(count);
    for (Row& row : rows) {
        for (std::string* text : {&row.t, &row.u}) {
            const size_t length = random() % 4;  // 0..3: empty about one time in four
            for (size_t at = 0; at < length; ++at) {
                text->push_back(alphabet[random() % 6]);
            }
        }
        row.hasNumber = random() % 5 != 0;
        row.n = numbers[random() % 10];
    }
    return rows;
}

// SQLite's ORDER BY for the same key: ascending puts NULL first as the sorter puts zero
// bytes first; descending puts NULL last, and first under ANSI null handling.
std::string OrderBy(const std::vector<KeyColumn>& columns) {
    // Builds for example "n DESC, u, t DESC, rowid" for three columns, the first and last of them
    // descending without ANSI null handling.
    std::string order;
    for (const KeyColumn& column : columns) {
        order += column.column == Column::T ? "t" : column.column == Column::U ? "u" : "n";
        // An ascending column gets no NULLS clause even with kKeyAnsiNulls, because SQLite puts
        // NULL first there anyway. The flag makes a difference only when descending.
        if ((column.flags & kKeyDescending) != 0) {
            order += (column.flags & kKeyAnsiNulls) != 0 ? " DESC NULLS FIRST" : " DESC";
        }
        order += ", ";
    }
    // The rowid is the row's place in the fill order, so this last term asks of SQLite the same
    // tie order that the sorter promises.
    return order + "rowid";
}

class SorterTest : public dos::DosTest {
protected:
    void TearDown() override {
        // The limits set for testing outlive the test that set them; without the reset, later
        // tests that construct sorters with default limits would run with the tiny memory.
        ResetSortLimitsForTesting();
        DosTest::TearDown();
    }

    // The scratch files are made in the fixture's root folder, so an empty folder means that no
    // run or merge file is left.
    bool FolderEmpty() const { return std::filesystem::is_empty(root_); }

    // Row numbers (from 1) in the order SQLite gives for order.
    std::vector<uint32_t> JudgeOrder(const std::vector<Row>& rows, const std::string& order) {
        kr_test::SqlitePeer peer;
        {
            auto create = peer.Prepare("CREATE TABLE r (t TEXT, u TEXT, n REAL)");
            create.Run({});
            // One transaction around all inserts spares SQLite a commit for each row.
            auto begin = peer.Prepare("BEGIN");
            begin.Run({});
        }
        {
            // NULLIF turns an empty text into NULL, and the CASE without ELSE yields NULL when
            // hasNumber is 0. The rowid is given explicitly as index + 1, the same number the
            // tests put into the sort record.
            auto insert = peer.Prepare(
                "INSERT INTO r (rowid, t, u, n) VALUES (?, NULLIF(?, ''), NULLIF(?, ''), "
                "CASE WHEN ? THEN ? END)");
            for (size_t index = 0; index < rows.size(); ++index) {
                const Row& row = rows[index];
                insert.Run({static_cast<int64_t>(index + 1), row.t, row.u,
                            static_cast<int64_t>(row.hasNumber), row.n});
            }
            auto commit = peer.Prepare("COMMIT");
            commit.Run({});
        }
        const std::string sql = "SELECT rowid FROM r ORDER BY " + order;
        auto select = peer.Prepare(sql.c_str());
        std::vector<uint32_t> result;
        // Run delivers the first row, if there is one, and Step each further one; an empty table
        // leaves result empty.
        for (bool more = select.Run({}); more; more = select.Step()) {
            result.push_back(static_cast<uint32_t>(select.Integer(0)));
        }
        return result;
    }

    // Distinct values of the key columns, by SQLite.
    int64_t JudgeDistinct(const std::vector<Row>& rows, const std::string& columns) {
        // DISTINCT treats NULLs as equal to each other, and counting the rows of the subquery
        // includes the one with NULL. COUNT(DISTINCT t) would leave NULL out, while the sorter
        // sees an empty value as a group of its own.
        kr_test::SqlitePeer peer;
        auto create = peer.Prepare("CREATE TABLE r (t TEXT, u TEXT, n REAL)");
        create.Run({});
        auto insert = peer.Prepare(
            "INSERT INTO r VALUES (NULLIF(?, ''), NULLIF(?, ''), CASE WHEN ? THEN ? END)");
        for (const Row& row : rows) {
            insert.Run({row.t, row.u, static_cast<int64_t>(row.hasNumber), row.n});
        }
        const std::string sql = "SELECT COUNT(*) FROM (SELECT DISTINCT " + columns + " FROM r)";
        auto count = peer.Prepare(sql.c_str());
        count.Run({});
        return count.Integer(0);
    }
};

// Memory for capacity records of kRecordLength, a narrow merge and a small write buffer.
SortLimits TinyLimits(size_t capacity, size_t mergeWidth) {
    SortLimits limits;
    // A record in memory costs its own bytes plus a 16-byte sort entry: a capacity of 10 gives 10
    // * (20 + 16) = 360 bytes. The capacity must be at least 8, or the sorter raises 3907.
    limits.memoryBytes = capacity * (kRecordLength + 16);
    limits.mergeWidth = mergeWidth;
    // Two records fill the write buffer, so even a short run takes several writes.
    limits.writeBufferBytes = 2 * kRecordLength;
    return limits;
}

TEST_F(SorterTest, OrderMatchesSqliteInMemoryInRunsAndInSeveralPasses) {
    // Single columns try each direction and null rule by itself; the longer keys mix directions,
    // so that a later part must be compared by its own flags and not by those of the first.
    const std::vector<std::vector<KeyColumn>> keys = {
        {{Column::T, 0}},
        {{Column::T, kKeyDescending}},
        {{Column::T, kKeyDescending | kKeyAnsiNulls}},
        {{Column::N, 0}},
        {{Column::N, kKeyDescending}},
        {{Column::N, kKeyDescending | kKeyAnsiNulls}},
        {{Column::T, kKeyAnsiNulls}, {Column::N, kKeyDescending | kKeyAnsiNulls}},
        {{Column::N, kKeyDescending}, {Column::U, 0}, {Column::T, kKeyDescending}},
        {{Column::U, kKeyDescending | kKeyAnsiNulls}, {Column::T, kKeyDescending}},
    };

    // One way of running the same sort. runs and passes are what the sorter must report
    // afterwards, so a mode cannot quietly take another path than the one it is meant to test.
    struct Mode {
        const char* name;
        SortLimits limits;
        bool runs;      // runs are written
        bool passes;    // merge passes write files
        bool useAdd;    // records pushed with Add instead of Fill
        uint64_t rows;  // expected rows given to the sorter
    };

    // An estimate of 3 rows starts with a small buffer that has to grow for the 700 rows. 100
    // records to a buffer make 7 runs, which one merge of width 16 takes at once. Buffers of 10 or
    // 9 records make 70 or 78 runs, far more than widths 3 and 2 can merge in one go, so passes
    // must write files.
    const Mode modes[] = {
        {"memory", SortLimits{}, false, false, false, 0},
        {"memory, growing, add", SortLimits{}, false, false, true, 3},
        {"memory, growing, fill", SortLimits{}, false, false, false, 3},
        {"growing, then runs", TinyLimits(100, 16), true, false, false, 3},
        {"one merge", TinyLimits(100, 16), true, false, false, 0},
        {"several passes", TinyLimits(10, 3), true, true, false, 0},
        {"several passes, add", TinyLimits(9, 2), true, true, true, 0},
    };
    // 700 rows force ties in every single-column key: t can take at most 1 + 6 + 36 + 216 = 259
    // values, and n only ten numbers and NULL.
    const std::vector<Row> rows = RandomRows(700, 7);
    for (const auto& columns : keys) {
        const std::string order = OrderBy(columns);
        SCOPED_TRACE(order);
        const std::vector<uint32_t> expected = JudgeOrder(rows, order);
        ASSERT_EQ(expected.size(), rows.size());
        for (const Mode& mode : modes) {
            SCOPED_TRACE(mode.name);
            std::vector<uint32_t> sorted;
            {
                // The inner block destroys the sorter before the folder is checked for leftover
                // files.
                Sorter sorter(MakeKey(columns), mode.rows, mode.limits);
                if (mode.useAdd) {
                    // One array can serve all rows because Add keeps a copy of the record.
                    uint8_t record[kRecordLength];
                    for (size_t index = 0; index < rows.size(); ++index) {
                        MakeRecord(rows[index], static_cast<uint32_t>(index + 1), record);
                        sorter.Add(record);
                    }
                } else {
                    size_t next = 0;
                    sorter.Fill([&](uint8_t* record) {
                        if (next == rows.size()) {
                            return false;
                        }
                        MakeRecord(rows[next], static_cast<uint32_t>(next + 1), record);
                        ++next;
                        return true;
                    });
                }
                EXPECT_EQ(sorter.RecordCount(), rows.size());
                while (sorter.Next()) {
                    sorted.push_back(LoadPosition(sorter.Record() + 16));
                }
                // Both counts are read after the loop: the last run and the merge passes come only
                // with the finish that the first Next triggers.
                EXPECT_EQ(sorter.RunCount() > 0, mode.runs);
                EXPECT_EQ(sorter.MergePassCount() > 0, mode.passes);
            }
            EXPECT_EQ(sorted, expected);
            EXPECT_TRUE(FolderEmpty());
        }
    }
}

// Long first parts: keys that agree in their first 8 or 12 bytes, empty keys among them, the
// rest padded with blanks or with zeros, a second part after them, in every direction. The
// entries' prefixes must order exactly as the key comparison does.
TEST_F(SorterTest, LongKeysThatShareTheirFirstBytesOrderAsTheKeyCompares) {
    // Two bytes more than the 12 that a sort entry holds of the first part, so records can agree
    // in the whole prefix and still differ in the first part's tail.
    constexpr size_t kLength = 14;
    constexpr size_t kRecord = kLength + 1 + 4;  // the parts, then the row
    std::mt19937 random(11);
    // The stems end around the prefix boundaries: 8 bytes fill the first prefix, 12 fill both, and
    // 4 and 10 leave a prefix partly padded.
    const char* const stems[] = {"", "Hoffmann", "Hoffmann12", "Hoffmann1234", "Hoff"};
    std::vector<std::string> keys;
    for (int row = 0; row < 600; ++row) {
        std::string key = stems[random() % 5];
        const size_t tail = random() % 4;
        // The length check stops at the end of the part: "Hoffmann1234" has room for two more
        // characters, even when three were drawn.
        for (size_t at = 0; at < tail && key.size() < kLength; ++at) {
            // The blank among these characters makes tails that mix blanks with other bytes, next
            // to those that are only padding.
            key.push_back("0 9z"[random() % 4]);
        }
        if (key.empty() || random() % 7 == 0) {
            key.clear();  // an empty value: zero bytes
        }
        // An empty key has to be zeros throughout, since that is the form of an empty value. Of
        // the others about a third are padded with zeros and the rest with blanks, which gives
        // tails of both uniform kinds.
        key.resize(kLength, key.empty() || random() % 3 == 0 ? '\0' : ' ');
        // The second part has only two values. Records whose first parts agree must be ordered by
        // it before the fill order counts.
        key.push_back("ab"[random() % 2]);
        keys.push_back(key);
    }
    for (const uint8_t flags : {uint8_t{0}, uint8_t{kKeyDescending}, uint8_t{kKeyAnsiNulls},
                                uint8_t{kKeyDescending | kKeyAnsiNulls}}) {
        SCOPED_TRACE(static_cast<int>(flags));
        SortKey key;
        key.AddPart(0, kLength, flags, KeyKind::Text);
        key.AddPart(kLength, 1);
        key.SetRecordLength(kRecord);
        std::vector<std::vector<uint8_t>> records;
        for (size_t index = 0; index < keys.size(); ++index) {
            std::vector<uint8_t> record(kRecord);
            std::memcpy(record.data(), keys[index].data(), kLength + 1);
            StorePosition(record.data() + kLength + 1, static_cast<uint32_t>(index));
            records.push_back(record);
        }
        std::vector<uint32_t> expected(keys.size());
        for (uint32_t index = 0; index < expected.size(); ++index) {
            expected[index] = index;
        }
        // The reference here is the key's own Compare, not SQLite. It ignores the row number
        // behind the parts, and the stable sort leaves equal keys in fill order, which is what the
        // sorter must do.
        std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) {
            return key.Compare(records[a].data(), records[b].data()) < 0;
        });
        // TinyLimits reckons with 20-byte records, these have 19: 50 * 36 = 1800 bytes hold 51 of
        // them at 35 bytes each. The 600 records thus make about 12 runs, too many for one merge
        // of width 4.
        for (const SortLimits& limits : {SortLimits{}, TinyLimits(50, 4)}) {
            std::vector<uint32_t> sorted;
            Sorter sorter(key, 0, limits);
            for (const auto& record : records) {
                sorter.Add(record.data());
            }
            while (sorter.Next()) {
                sorted.push_back(LoadPosition(sorter.Record() + kLength + 1));
            }
            EXPECT_EQ(sorted, expected);
        }
    }
}

// Counts distinct rows and groups from the neighbour information alone and compares them with
// SQLite's counts, once sorted in memory and once through merged runs, where the previous record
// may come from another run.
TEST_F(SorterTest, NeighboursTellDistinctValuesAndGroups) {
    const std::vector<Row> rows = RandomRows(500, 11);
    // Key (t, n): groups of t, and distinct (t, n) within them.
    const std::vector<KeyColumn> columns = {{Column::T, 0}, {Column::N, kKeyDescending}};
    for (const SortLimits& limits : {SortLimits{}, TinyLimits(12, 4)}) {
        // SortRecords takes no limits, so the test setting is the way to give its sorter a small
        // memory.
        SetSortLimitsForTesting(limits);
        int64_t distinct = 0;
        int64_t groups = 0;
        size_t index = 0;
        SortRecords(
            MakeKey(columns),
            [&](uint8_t* record) {
                if (index == rows.size()) {
                    return false;
                }
                MakeRecord(rows[index], static_cast<uint32_t>(index + 1), record);
                ++index;
                return true;
            },
            [&](const uint8_t*, const uint8_t* previous, size_t firstDifferent) {
                // 2 is the number of key parts, which means equal in all of them. The null check
                // covers the first record, which has no predecessor.
                const bool equal = previous != nullptr && firstDifferent == 2;
                distinct += equal ? 0 : 1;
                // A difference in part 0 starts a new t; a difference in part 1 only a new n
                // within it. For (a,2), (a,2), (a,1), (b,1) the values are 0, 2, 1, 0: three
                // distinct rows in two groups.
                groups += previous == nullptr || firstDifferent == 0 ? 1 : 0;
            });
        EXPECT_EQ(distinct, JudgeDistinct(rows, "t, n"));
        EXPECT_EQ(groups, JudgeDistinct(rows, "t"));
        EXPECT_TRUE(FolderEmpty());
    }
}

TEST_F(SorterTest, EqualKeysKeepFillOrderThroughEveryMergePass) {
    // Three "members" of 40 rows each with one key value: they come out member by member,
    // each in its own order, however the runs fall.
    SortKey key;
    key.AddPart(0, 2);
    key.SetRecordLength(6);
    SortLimits limits;
    // Room for exactly 8 records, the fewest a sorter accepts. The 120 records make 15 runs, and
    // merging two at a time needs more than one pass before the final merge.
    limits.memoryBytes = 8 * (6 + 16);
    limits.mergeWidth = 2;
    limits.writeBufferBytes = 6;
    Sorter sorter(key, 0, limits);
    uint32_t next = 0;
    sorter.Fill([&](uint8_t* record) {
        if (next == 120) {
            return false;
        }
        record[0] = 'X';
        // Must come before the next statement, which advances next: the key and the stored number
        // have to belong to the same value.
        record[1] = next % 3 == 0 ? 'Y' : 'X';  // a third with a larger key
        StorePosition(record + 2, next++);
        return true;
    });
    std::vector<uint32_t> order;
    while (sorter.Next()) {
        order.push_back(LoadPosition(sorter.Record() + 2));
    }
    EXPECT_GT(sorter.MergePassCount(), 1u);
    std::vector<uint32_t> expected;
    // The turn with pass 1 collects the values not divisible by 3 (key "XX": 1, 2, 4, 5, ...), the
    // turn with pass 0 the others (key "XY": 0, 3, 6, ...), each in ascending order, which is
    // their fill order.
    for (uint32_t pass : {1, 0}) {
        for (uint32_t value = 0; value < 120; ++value) {
            if ((value % 3 == 0) != (pass == 1)) {
                expected.push_back(value);
            }
        }
    }
    EXPECT_EQ(order, expected);
}

TEST_F(SorterTest, NationalCollationOrdersCharacterKeys) {
    // "A" is filled before "a", yet the national order expects "a" first; treating the two as
    // equal would leave them in fill order and fail the test.
    const char* words[] = {"b", "A", "Z", "a", "B", "ä", "ab"};
    for (bool national : {false, true}) {
        SortKey key(national);
        key.AddPart(0, 4, 0, KeyKind::Text);
        std::vector<std::string> sorted;
        size_t next = 0;
        SortRecords(
            key,
            [&](uint8_t* record) {
                if (next == std::size(words)) {
                    return false;
                }
                std::memset(record, 0, 4);
                // The sorter compares ANSI bytes, in which the umlaut is a single byte. Each word
                // must stay below 4 bytes, because the consumer reads the record back as a
                // zero-terminated string.
                const std::string word = platform::Utf8ToAnsi(words[next++]);
                std::memcpy(record, word.data(), word.size());
                return true;
            },
            [&](const uint8_t* record, const uint8_t*, size_t) {
                sorted.push_back(platform::AnsiToUtf8(reinterpret_cast<const char*>(record)));
            });
        // Byte order puts all capitals before the small letters and the umlaut last; the national
        // order keeps the forms of one letter together, so that "ä" comes before "ab".
        const std::vector<std::string> expected =
            national ? std::vector<std::string>{"a", "A", "ä", "ab", "b", "B", "Z"}
                     : std::vector<std::string>{"A", "B", "Z", "a", "ab", "b", "ä"};
        EXPECT_EQ(sorted, expected) << (national ? "national" : "bytes");
    }
}

TEST_F(SorterTest, ExactlyOneBufferWritesNoFile) {
    SortKey key;
    key.AddPart(0, 4);
    key.SetRecordLength(kRecordLength);
    const SortLimits limits = TinyLimits(10, 4);
    // 10 records just fill the buffer and stay in memory. The eleventh forces a run of 10, and the
    // one record left over becomes a second run.
    for (uint32_t count : {10u, 11u}) {
        SCOPED_TRACE(count);
        Sorter sorter(key, 0, limits);
        EXPECT_EQ(sorter.BufferCapacity(), 10u);
        uint32_t next = 0;
        sorter.Fill([&](uint8_t* record) {
            if (next == count) {
                return false;
            }
            std::memset(record, 0, kRecordLength);
            // The keys fall from 1000, so the input arrives in reverse order. StorePosition writes
            // the most significant byte first, which makes byte order the same as numeric order.
            StorePosition(record, 1000 - next++);
            return true;
        });
        // Called explicitly so that the folder can be examined after the runs are written and
        // before any record is read.
        sorter.Finish();
        EXPECT_EQ(FolderEmpty(), count == 10);
        EXPECT_EQ(sorter.RunCount(), count == 10 ? 0u : 2u);
        uint32_t last = 0;
        uint32_t seen = 0;
        while (sorter.Next()) {
            const uint32_t value = LoadPosition(sorter.Record());
            EXPECT_GT(value, last);
            last = value;
            ++seen;
        }
        EXPECT_EQ(seen, count);
        EXPECT_TRUE(FolderEmpty());  // the run file goes with the last record
    }
}

TEST_F(SorterTest, EmptyInputGivesNoRecords) {
    SortKey key;
    key.AddPart(0, 4);
    Sorter sorter(key);
    sorter.Fill([](uint8_t*) { return false; });
    EXPECT_FALSE(sorter.Next());
    // Asked again after the end, Next must go on returning false.
    EXPECT_FALSE(sorter.Next());
    EXPECT_EQ(sorter.RecordCount(), 0u);
}

TEST_F(SorterTest, CancelIsAskedEvery16RecordsAndGives1227) {
    SortKey key;
    key.AddPart(0, 4);
    key.SetRecordLength(kRecordLength);
    int asked = 0;
    uint32_t filled = 0;
    // The call that returns false is counted too, so filled reaches 101 after a full fill. What
    // that last call writes into the record is ignored.
    auto fill = [&](uint8_t* record) {
        std::memset(record, 0, kRecordLength);
        // 7919 shares no factor with 1000, so the 100 keys are all different and come unsorted: 0,
        // 919, 838, ...
        StorePosition(record, filled++ * 7919 % 1000);
        return filled <= 100;
    };
    {
        // 100 records: asked after the 16th, 32nd, ... 96th; never cancelled.
        Sorter sorter(key, 0, TinyLimits(10, 3));
        sorter.Fill(fill, [&] {
            ++asked;
            return false;
        });
        EXPECT_EQ(asked, 6);
    }
    asked = 0;
    filled = 0;
    {
        Sorter sorter(key, 0, TinyLimits(10, 3));
        // The third question comes after 3 * 16 = 48 records, which is why the filler must have
        // been called 48 times.
        EXPECT_EQ(RaisedBy([&] { sorter.Fill(fill, [&] { return ++asked == 3; }); }),
                  kMsgCancelled);
        EXPECT_EQ(filled, 48u);
        // With 10 records to a buffer, runs were on disk when the cancel came; the empty folder
        // below therefore shows that the destructor deletes them.
        EXPECT_GT(sorter.RunCount(), 0u);
    }
    EXPECT_TRUE(FolderEmpty());
    EXPECT_EQ(MessageText(kMsgCancelled), "Vorgang abgebrochen!");
}

TEST_F(SorterTest, FewerThanEightRecordsInMemoryGive3907) {
    SortKey key;
    key.AddPart(0, 100);
    SortLimits limits;
    // One byte short of 8 * 116 = 928. No record length is set, so the record is just its 100-byte
    // key part; with the byte added back the constructor succeeds.
    limits.memoryBytes = 8 * (100 + 16) - 1;
    EXPECT_EQ(RaisedBy([&] { Sorter sorter(key, 0, limits); }), kMsgNoSortMemory);
    limits.memoryBytes += 1;
    EXPECT_EQ(RaisedBy([&] { Sorter sorter(key, 0, limits); }), 0);
    EXPECT_EQ(MessageText(kMsgNoSortMemory),
              platform::Utf8ToAnsi("Nicht genügend freier Speicher, um Sortieren zu veranlassen"));
}

TEST_F(SorterTest, RunFileCutShortGives30041) {
    SortKey key;
    key.AddPart(0, 4);
    key.SetRecordLength(kRecordLength);
    // 50 records make 5 runs, fewer than the merge width of 8, so the final merge reads straight
    // from the run file and no pass replaces it.
    Sorter sorter(key, 0, TinyLimits(10, 8));
    uint32_t next = 0;
    sorter.Fill([&](uint8_t* record) {
        std::memset(record, 0, kRecordLength);
        StorePosition(record, next * 7919 % 1000);
        return ++next <= 50;
    });
    sorter.Finish();
    ASSERT_EQ(sorter.MergePassCount(), 0u);
    // The run file, shortened behind the sorter's back after the first records were read.
    std::vector<std::filesystem::path> files(std::filesystem::directory_iterator(root_), {});
    ASSERT_EQ(files.size(), 1u);
    // The runs take 50 * 20 = 1000 bytes and the read buffers must fit in 360, so Finish cannot
    // have loaded everything. Cut to 60 bytes, the file ends before records that the merge still
    // has to fetch.
    std::filesystem::resize_file(files[0], 3 * kRecordLength);
    EXPECT_EQ(RaisedBy([&] {
                  while (sorter.Next()) {
                  }
              }),
              kMsgFileIo);
}

TEST_F(SorterTest, FileFaultAtEveryCallRaisesItsMessageAndLeavesNoFile) {
    // Which kind of file call fails, the DOS error it reports, and the message the sorter must
    // raise for it.
    struct Fault {
        dos::FaultOp op;
        uint16_t dosError;
        uint16_t message;
    };

    const Fault faults[] = {
        {dos::FaultOp::Create, dos::kErrAccessDenied, kMsgCannotCreate},
        {dos::FaultOp::Write, dos::kErrDiskFull, kMsgDiskFull},
        {dos::FaultOp::Read, dos::kErrAccessDenied, kMsgAccessDenied},
        {dos::FaultOp::Delete, dos::kErrAccessDenied, kMsgCannotDelete},
    };
    const std::vector<Row> rows = RandomRows(60, 3);
    const std::vector<KeyColumn> columns = {{Column::T, 0}};
    const std::vector<uint32_t> expected = JudgeOrder(rows, OrderBy(columns));
    for (const Fault& fault : faults) {
        // Counts the positions at which the fault made the sort raise. The minimum checked at the
        // end keeps the test from passing when hardly any call was hit.
        int failedCalls = 0;
        bool reached = true;
        // Lets the first call of this kind fail, then the second, and so on, until the sort runs
        // through because it makes fewer than nth such calls.
        for (uint32_t nth = 1; reached; ++nth) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(fault.op) << " #" << nth);
            dos::InjectFault(fault.op, nth, fault.dosError);
            std::vector<uint32_t> sorted;
            uint16_t raised = 0;
            {
                // The sorter is made outside RaisedBy, so it survives the raise and is destroyed
                // at the end of the block, with the fault setting still in place. 60 records in
                // buffers of 8 give 8 runs, and width 3 forces a merge pass.
                Sorter sorter(MakeKey(columns), 0, TinyLimits(8, 3));
                raised = RaisedBy([&] {
                    size_t next = 0;
                    sorter.Fill([&](uint8_t* record) {
                        if (next == rows.size()) {
                            return false;
                        }
                        MakeRecord(rows[next], static_cast<uint32_t>(next + 1), record);
                        ++next;
                        return true;
                    });
                    while (sorter.Next()) {
                        sorted.push_back(LoadPosition(sorter.Record() + 16));
                    }
                });
            }
            dos::ClearFaults();
            EXPECT_TRUE(FolderEmpty());
            // Without a raise the order must still be complete and correct, which would show a
            // fault that was swallowed along with some records.
            if (raised == 0) {
                EXPECT_EQ(sorted, expected);  // the fault came after the sort's last call
                reached = false;
            } else {
                EXPECT_EQ(raised, fault.message);
                ++failedCalls;
            }
            // Ends the test if the fault keeps being raised at every position, which would
            // otherwise loop without end.
            ASSERT_LT(nth, 1000u);
        }
        // Runs and merge passes: several files are made, written, read and deleted.
        EXPECT_GE(failedCalls,
                  fault.op == dos::FaultOp::Write || fault.op == dos::FaultOp::Read ? 20 : 2)
            << static_cast<int>(fault.op);
    }
}

}  // namespace
}  // namespace krdbf::query
