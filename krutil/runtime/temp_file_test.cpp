// TempFile through its C++ interface: 64-bit offsets past 4 GB, a random mix of writes,
// reads, truncations and lost focus checked against an in-memory model, and the memory it
// takes from its pool.
#include "krutil/runtime/temp_file.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "krutil/runtime/pool.h"
#include "platform/dos_test_fixture.h"

namespace krutil {
namespace {

// Exercises TempFile from Open to Close and compares what it returns with bytes the tests can work
// out again for themselves. The fixture opens one file on its own pool before a test body runs and
// closes it afterwards; two tests open a further file, on a second pool or on none. The data
// written comes from Pattern, so a seed and a length are enough to rebuild what a read should
// return.
class TempFileTest : public platform::dos::DosTest {
protected:
    void SetUp() override {
        DosTest::SetUp();
        ASSERT_NE(pool_.get(), nullptr);
        ASSERT_EQ(TempFile::Open(pool_.get(), &file_), kTempOk);
    }

    void TearDown() override {
        // The file is closed while its pool still exists: pool_ is a member, so it is destroyed
        // only after TearDown has returned.
        TempFile::Close(file_);
        DosTest::TearDown();
    }

    ScopedPool pool_;
    TempFile* file_ = nullptr;
};

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t index = 0; index < length; ++index) {
        // The sum wraps at 256. Because 31 is odd, two different seeds differ at every index: seed
        // 1 starts 31, 32 and seed 2 starts 62, 63.
        bytes[index] = static_cast<uint8_t>(seed * 31 + index);
    }
    return bytes;
}

TEST_F(TempFileTest, OffsetsPast4GigabytesKeepTheirOwnData) {
    // Each pair lies 4 GB (or 128 MB, the reach of 16-bit page numbers) apart.
    const uint64_t offsets[] = {
        0,
        4ull << 30,
        (4ull << 30) + 2048 * 65535ull,
        2048 * 65535ull,
        (1ull << 30) + 5,
        (5ull << 30) + 5,
        (6ull << 30) + 2047,  // straddles a page end
    };
    // All writes finish before the first read, so data landing on another offset's page would
    // show. At 2048 * 65535, 2048 bytes fill page 65535 and the other 952 go to page 65536, which
    // cut to 16 bits would be page 0, where the first pattern lies.
    for (size_t index = 0; index < std::size(offsets); ++index) {
        std::vector<uint8_t> data = Pattern(3000, static_cast<uint8_t>(index));
        ASSERT_EQ(file_->Write(offsets[index], data.data(), data.size()), kTempOk);
    }
    EXPECT_EQ(file_->Size(), (6ull << 30) + 2047 + 3000);
    for (size_t index = 0; index < std::size(offsets); ++index) {
        SCOPED_TRACE(offsets[index]);
        std::vector<uint8_t> out(3000);
        ASSERT_EQ(file_->Read(offsets[index], out.data(), out.size()), kTempOk);
        EXPECT_EQ(out, Pattern(3000, static_cast<uint8_t>(index)));
    }
    uint8_t byte = 0;
    EXPECT_EQ(file_->Read(file_->Size(), &byte, 1), kTempBeyondSize);
    // UINT64_MAX + 2 wraps to 1, which lies inside the file, so a plain comparison of that sum
    // with the size would accept the range.
    EXPECT_EQ(file_->Read(UINT64_MAX, &byte, 2), kTempBeyondSize);
    EXPECT_EQ(file_->Write(UINT64_MAX, &byte, 2), kTempFailed);
}

TEST_F(TempFileTest, RandomUseMatchesAModel) {
    // A 600 KB region (far more than the cache) with pieces that cross pages, reads that
    // reload spilled pages, truncation and lost focus in between.
    constexpr size_t kRegion = 600 * 1024;
    std::vector<uint8_t> model;
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        int op = std::uniform_int_distribution<int>(0, 99)(random);
        uint64_t offset = std::uniform_int_distribution<uint64_t>(0, kRegion)(random);
        size_t length = std::uniform_int_distribution<size_t>(0, 5000)(random);
        if (op < 50) {
            std::vector<uint8_t> data = Pattern(length, static_cast<uint8_t>(step));
            ASSERT_EQ(file_->Write(offset, data.data(), length), kTempOk) << step;
            // A write past the end fills the gap with zeros. Even a length of 0 grows the model to
            // offset, so the file must do the same.
            if (model.size() < offset + length) {
                model.resize(offset + length, 0);
            }
            std::copy(data.begin(), data.end(), model.begin() + static_cast<ptrdiff_t>(offset));
        } else if (op < 97) {
            std::vector<uint8_t> out(length, 0xEE);
            // A read may end exactly at the size. One byte more fails as a whole, and so does an
            // empty read that starts past the end.
            int16_t expected = offset + length > model.size() ? kTempBeyondSize : kTempOk;
            ASSERT_EQ(file_->Read(offset, out.data(), length), expected) << step;
            if (expected == kTempOk) {
                ASSERT_TRUE(std::equal(out.begin(), out.end(),
                                       model.begin() + static_cast<ptrdiff_t>(offset)))
                    << step;
            }
        } else if (op < 99) {
            EXPECT_EQ(file_->LoseFocus(), 0);
        } else {
            EXPECT_EQ(file_->Truncate(), kTempOk);
            model.clear();
        }
        ASSERT_EQ(file_->Size(), model.size()) << step;
    }
}

TEST_F(TempFileTest, ObjectAndNameComeFromThePool) {
    // Terminating the pool takes everything; Close before it removes the spill file.
    size_t live = LiveSegmentCount();
    KRPOOL pool = MemInit();
    TempFile* file = nullptr;
    ASSERT_EQ(TempFile::Open(pool, &file), kTempOk);
    std::vector<uint8_t> data = Pattern(50000, 1);
    ASSERT_EQ(file->Write(0, data.data(), data.size()), kTempOk);
    ASSERT_NE(file->SpillFileName(), nullptr);
    // Copied while the file is open, because the lookup after Close still needs the name.
    std::string name = file->SpillFileName();
    TempFile::Close(file);
    uint16_t attributes = 0;
    EXPECT_EQ(platform::dos::GetAttributes(name.c_str(), &attributes),
              platform::dos::kErrFileNotFound);
    MemTerm(pool);
    EXPECT_EQ(LiveSegmentCount(), live);
}

TEST_F(TempFileTest, PoollessTempFile) {
    TempFile* file = nullptr;
    ASSERT_EQ(TempFile::Open(nullptr, &file), kTempOk);
    // 70000 bytes exceed what a 16-bit length can count, and offset 10 keeps the data off the page
    // starts.
    std::vector<uint8_t> data = Pattern(70000, 2);
    ASSERT_EQ(file->Write(10, data.data(), data.size()), kTempOk);
    std::vector<uint8_t> out(data.size());
    ASSERT_EQ(file->Read(10, out.data(), out.size()), kTempOk);
    EXPECT_EQ(out, data);
    TempFile::Close(file);
}

}  // namespace
}  // namespace krutil
