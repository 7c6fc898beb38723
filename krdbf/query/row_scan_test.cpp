// The nested-loop scan: row order, deleted records, outer joins, rows past the end, reading
// rows again from the files, scrolling back and on, and the cancel key.
#include "krdbf/query/row_scan.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "krdbf/driver_error_testing.h"
#include "krdbf/messages.h"
#include "krdbf/sql/front_end.h"
#include "krdbf/sql/query.h"
#include "krdbf/storage/table_test_fixture.h"
#include "platform/ui.h"

namespace krdbf::query {
namespace {

using storage::testing::TableBytes;

// A condition given as a function of the level and the tables' record buffers.
class FunctionCondition : public RowCondition {
public:
    explicit FunctionCondition(std::function<RowTest(size_t)> test) : test_(std::move(test)) {}

    RowTest Test(size_t level) override { return test_(level); }

private:
    std::function<RowTest(size_t)> test_;
};

class RowScanTest : public storage::testing::TableTest {
protected:
    void TearDown() override {
        scan_.reset();
        select_.reset();
        TableTest::TearDown();
    }

    // Prepares text and makes a scan over its FROM list.
    RowScan& Scan(const std::string& text, RowCondition* condition = nullptr) {
        scan_.reset();
        select_ = sql::PrepareSelect(owner_, text);
        std::vector<sql::TableRef*> tables;
        for (auto& ref : select_->tables) {
            tables.push_back(ref.get());
        }
        scan_ = std::make_unique<RowScan>(tables, condition, workFile_);
        return *scan_;
    }

    // The record numbers (or -2) the tables stand on, joined by ",".
    std::string Positions() const {
        std::string text;
        for (size_t index = 0; index < scan_->TableCount(); ++index) {
            text += (index > 0 ? "," : "") + std::to_string(scan_->Table(index).current);
        }
        return text;
    }

    // Every row of the scan from the first, as Positions() texts joined by " ".
    std::string AllRows() {
        std::string text;
        for (uint32_t row = 1; scan_->SeekRow(row); ++row) {
            text += (row > 1 ? " " : "") + Positions();
        }
        return text;
    }

    std::string Field(size_t table, size_t offset, size_t length) const {
        return std::string(scan_->Record(table) + offset, length);
    }

    WorkFile workFile_;
    std::unique_ptr<sql::SelectStatement> select_;
    std::unique_ptr<RowScan> scan_;
};

TEST_F(RowScanTest, DeletedRecordsAreSkippedUnlessShown) {
    std::vector<std::string> records;
    for (int number = 1; number <= 20; ++number) {
        records.push_back((number % 7 == 0 || number == 1 ? "*" : " ") + std::to_string(number));
    }
    WriteHostFile("TWENTY.DBF", TableBytes({{"N", 'C', 3}}, records));
    RowScan& scan = Scan("SELECT * FROM twenty");
    EXPECT_EQ(scan.RowCount(), 17u);
    EXPECT_TRUE(scan.SeekRow(1));
    EXPECT_EQ(Positions(), "2");
    select_->tables[0]->showDeleted = true;
    scan.Reset();
    EXPECT_EQ(scan.RowCount(), 20u);
}

TEST_F(RowScanTest, JoinsVaryTheLastTableFastest) {
    WriteHostFile("A.DBF", TableBytes({{"K", 'C', 1}}, {" 1", " 2", " 3"}));
    WriteHostFile("B.DBF", TableBytes({{"K", 'C', 1}}, {" x", " y"}));
    Scan("SELECT * FROM a, b");
    EXPECT_EQ(AllRows(), "1,1 1,2 2,1 2,2 3,1 3,2");
    // Past the end: no row, and the count is known; LAST is then row 6.
    EXPECT_FALSE(scan_->SeekRow(9));
    EXPECT_TRUE(scan_->Complete());
    EXPECT_EQ(scan_->RowsFound(), 6u);
    EXPECT_TRUE(scan_->SeekRow(6));
    EXPECT_EQ(Positions(), "3,2");
}

TEST_F(RowScanTest, OuterJoinsGiveTheNullRowWhereNothingMatches) {
    WriteHostFile("A.DBF", TableBytes({{"K", 'C', 1}}, {" 1", " 2", " 3"}));
    WriteHostFile("B.DBF", TableBytes({{"K", 'C', 1}, {"V", 'C', 2}}, {" 1p", " 3q", " 3r"}));
    // B matches A on K; level 0 always qualifies.
    FunctionCondition condition([this](size_t level) {
        if (level == 0) {
            return RowTest::Qualifies;
        }
        if (scan_->OnNullRow(1)) {
            return RowTest::Qualifies;  // the null row compares as unknown: kept
        }
        return Field(0, 1, 1) == Field(1, 1, 1) ? RowTest::Qualifies : RowTest::Fails;
    });
    Scan("SELECT * FROM a, b", &condition);
    select_->tables[1]->outerOptional = true;
    EXPECT_EQ(AllRows(), "1,1 2,-2 3,2 3,3");
    EXPECT_TRUE(scan_->SeekRow(2));
    EXPECT_TRUE(scan_->OnNullRow(1));
    EXPECT_EQ(Field(1, 1, 3), "   ");  // its fields read as blank
    // Without the outer mark the unmatched record of A yields nothing.
    select_->tables[1]->outerOptional = false;
    scan_->Reset();
    EXPECT_EQ(AllRows(), "1,1 3,2 3,3");
}

TEST_F(RowScanTest, EarlierRowsAreReadAgainFromTheFileAndTheScanGoesOn) {
    std::vector<std::string> records;
    for (int number = 1; number <= 3000; ++number) {
        records.push_back(" " + std::to_string(number));
    }
    WriteHostFile("BIG.DBF", TableBytes({{"N", 'C', 5}}, records));
    RowScan& scan = Scan("SELECT * FROM big");
    ASSERT_TRUE(scan.SeekRow(1000));
    EXPECT_EQ(Field(0, 1, 5), "1000 ");
    // Another writer changes record 2; reading row 2 again shows it.
    RecordCursor writer(*select_->tables[0]->table);
    storage::ReadRecord(writer, 2);
    std::memcpy(writer.Record() + 1, "two  ", 5);
    writer.dirty = true;
    storage::WriteRecord(writer, false);
    ASSERT_TRUE(scan.SeekRow(2));
    EXPECT_EQ(Field(0, 1, 5), "two  ");
    // On from the last row found, and back again.
    ASSERT_TRUE(scan.SeekRow(1001));
    EXPECT_EQ(Field(0, 1, 5), "1001 ");
    ASSERT_TRUE(scan.SeekRow(999));
    EXPECT_EQ(Field(0, 1, 5), "999  ");
    EXPECT_EQ(scan.RowCount(), 3000u);
    ASSERT_TRUE(scan.SeekRow(3000));
    EXPECT_EQ(Field(0, 1, 5), "3000 ");
}

TEST_F(RowScanTest, EscapeCancelsAndTheRowsFoundStay) {
    std::vector<std::string> records(100, " r");
    WriteHostFile("T.DBF", TableBytes({{"N", 'C', 1}}, records));
    RowScan& scan = Scan("SELECT * FROM t");
    ASSERT_TRUE(scan.SeekRow(10));
    platform::HeadlessUiHost host;
    platform::SetUiHost(&host);
    host.PushKey(platform::kVkEscape);
    EXPECT_EQ(krdbf::testing::RaisedBy([&] { scan.SeekRow(100); }), kMsgCancelled);
    platform::SetUiHost(nullptr);
    const uint32_t found = scan.RowsFound();
    EXPECT_GE(found, 10u);
    EXPECT_LT(found, 100u);
    EXPECT_TRUE(scan.SeekRow(5));
    EXPECT_EQ(scan.RowCount(), 100u);
}

}  // namespace
}  // namespace krdbf::query
