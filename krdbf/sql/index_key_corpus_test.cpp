// The key expressions of the index files in the shared corpus (read from their headers
// here, in place), compiled in the dBASE context against the table each belongs to. A key
// compiles, and then its result width agrees with the key length of the header, or it is
// refused with the compiler's message where it uses what the dialect lacks (Clipper's
// "alias->field"). Skipped with a message when the corpus is absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "krdbf/driver_error.h"
#include "krdbf/messages.h"
#include "krdbf/sql/compiler.h"
#include "krdbf/storage/table_file.h"
#include "krdbf/storage/table_owner.h"
#include "krdbf/storage/table_test_fixture.h"
#include "tests/support/corpus.h"

namespace krdbf::sql {
namespace {

namespace fs = std::filesystem;

using kr_test::CorpusRoot;

using kr_test::Lower;

uint16_t Get16(const std::string& bytes, size_t at) {
    return at + 2 <= bytes.size()
               ? static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                                       (static_cast<uint8_t>(bytes[at + 1]) << 8))
               : 0;
}

uint32_t Get32(const std::string& bytes, size_t at) {
    return static_cast<uint32_t>(Get16(bytes, at)) |
           (static_cast<uint32_t>(Get16(bytes, at + 2)) << 16);
}

std::string CString(const std::string& bytes, size_t at, size_t limit) {
    if (at >= bytes.size()) {
        return "";
    }
    const std::string field = bytes.substr(at, limit);
    return field.substr(0, field.find('\0'));
}

enum class Kind { Ndx, Mdx, Ntx };

// One key of an index file, as its header gives it.
struct Key {
    std::string file;  // relative to the corpus
    std::string tag;
    Kind kind;
    std::string expression;
    uint16_t keyLength = 0;
    char keyType = 0;       // NDX: 'C' or 'N' (numeric or date); MDX: the header letter; NTX: 0
    std::string tableStem;  // MDX: the table named by the header
};

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The keys of one index file in the dBASE IV / III / Clipper layouts.
std::vector<Key> KeysOf(const fs::path& path, const std::string& relative, int* mdxVersion) {
    const std::string bytes = ReadFile(path);
    const std::string extension = Lower(path.extension().string());
    std::vector<Key> keys;
    if (extension == ".ndx") {
        Key key{relative,
                "",
                Kind::Ndx,
                CString(bytes, 24, 220),
                Get16(bytes, 12),
                Get16(bytes, 16) == 0 ? 'C' : 'N',
                ""};
        keys.push_back(key);
    } else if (extension == ".ntx") {
        keys.push_back(
            Key{relative, "", Kind::Ntx, CString(bytes, 22, 256), Get16(bytes, 14), 0, ""});
    } else if (extension == ".mdx") {
        *mdxVersion = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
        if (bytes.size() < 48 || *mdxVersion != 2) {
            return keys;  // empty, or not the dBASE IV layout
        }
        std::string table = CString(bytes, 4, 16);
        table = table.substr(
            table.find_last_of('/') == std::string::npos ? 0 : table.find_last_of('/') + 1);
        const uint16_t tags = Get16(bytes, 28);
        for (uint16_t tag = 0; tag < tags; ++tag) {
            const size_t entry = 544 + 32u * tag;
            const size_t header = static_cast<size_t>(Get32(bytes, entry)) * 512;
            keys.push_back(Key{relative, CString(bytes, entry + 4, 11), Kind::Mdx,
                               CString(bytes, header + 24, 220), Get16(bytes, header + 12),
                               header + 9 < bytes.size() ? bytes[header + 9] : '\0', table});
        }
    }
    return keys;
}

class IndexKeyCorpusTest : public storage::testing::TableTest {
protected:
    void SetUp() override {
        TableTest::SetUp();
        corpus_ = CorpusRoot();
        if (corpus_.empty()) {
            GTEST_SKIP() << "no corpus at $KR_SOURCE_DIR/../shared/corpus; corpus tests skipped";
        }
        owner_.options |= kOptReadOnlyTables;  // nothing may touch the corpus
    }

    // Links the table (with its memo files) as T.DBF in a fresh folder; its DOS name.
    std::string Link(const fs::path& table) {
        ++linkFolder_;
        const std::string folder = "K" + std::to_string(linkFolder_);
        fs::create_directories(Host(folder));
        const std::string stem = Lower(table.stem().string());
        for (const auto& entry : fs::directory_iterator(table.parent_path())) {
            const std::string extension = Lower(entry.path().extension().string());
            if (Lower(entry.path().stem().string()) == stem &&
                (extension == ".dbf" || extension == ".dbt" || extension == ".fpt")) {
                std::string upper = extension;
                for (char& c : upper) {
                    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                }
                fs::create_symlink(entry.path(), Host(folder + "/T" + upper));
            }
        }
        return "C:\\" + folder + "\\T.DBF";
    }

    // The tables that may own an index: the one named by its header or its stem, those whose
    // stem begins the index's stem, then the rest of the folder (by name).
    std::vector<fs::path> Candidates(const fs::path& index, const std::string& named) {
        std::vector<fs::path> tables;
        for (const auto& entry : fs::directory_iterator(index.parent_path())) {
            if (Lower(entry.path().extension().string()) == ".dbf") {
                tables.push_back(entry.path());
            }
        }
        std::sort(tables.begin(), tables.end());
        const std::string stem = Lower(index.stem().string());
        auto rank = [&](const fs::path& table) {
            const std::string tableStem = Lower(table.stem().string());
            if (tableStem == Lower(named) || tableStem == stem) {
                return 0;
            }
            return stem.rfind(tableStem, 0) == 0 ? 1 : 2;
        };
        std::stable_sort(tables.begin(), tables.end(),
                         [&](const fs::path& a, const fs::path& b) { return rank(a) < rank(b); });
        return tables;
    }

    std::string corpus_;
    int linkFolder_ = 0;
};

TEST_F(IndexKeyCorpusTest, KeyExpressionsCompileWithTheKeyLengthOfTheirHeader) {
    const std::vector<fs::path> indexes = kr_test::CorpusFiles(corpus_, {".ndx", ".mdx", ".ntx"});
    ASSERT_GE(indexes.size(), 30u);

    // What the dialect lacks: the Clipper alias operator "->" (FIELD->x, table->x). Its
    // first word is then looked up as a field and not found.
    const std::map<std::string, std::string> refused = {
        {"clip-itk/clip-fw/custlast.ntx", "FIELD"},
        {"clip-itk/clip-fw/custname.ntx", "FIELD"},
        {"dbd-xbase/ntx-char.ntx", "NTX_CHAR"},
    };
    size_t compiled = 0;
    size_t refusals = 0;
    for (const fs::path& index : indexes) {
        const std::string relative = fs::relative(index, corpus_).string();
        SCOPED_TRACE(relative);
        int mdxVersion = -1;
        const std::vector<Key> keys = KeysOf(index, relative, &mdxVersion);
        if (keys.empty()) {
            // A zero-byte MDX, an MDX without tags in use, and the dBASE 7 (version 3) MDX
            // layout hold no key this driver reads.
            EXPECT_TRUE(mdxVersion == 0 || mdxVersion == 2 || mdxVersion == 3) << mdxVersion;
            if (mdxVersion == 3) {
                // dBASE 7: its table is not one the driver reads either.
                const std::string bytes = ReadFile(index);
                for (const fs::path& table : Candidates(index, CString(bytes, 4, 16))) {
                    if (Lower(table.stem().string()) != Lower(CString(bytes, 4, 16))) {
                        continue;
                    }
                    try {
                        storage::OpenTable(owner_, Link(table), false);
                        ADD_FAILURE() << table << " opened";
                    } catch (const DriverError& error) {
                        EXPECT_EQ(error.messageId, kMsgInvalidFileFormat) << table;
                    }
                }
            }
            std::cout << "[ NOTE     ] " << relative
                      << ": no dBASE IV/III/Clipper key (MDX version " << mdxVersion << ")\n";
            continue;
        }
        for (const Key& key : keys) {
            SCOPED_TRACE(key.tag + " " + key.expression);
            DriverError firstError{0, "", {}};
            bool done = false;
            for (const fs::path& table : Candidates(index, key.tableStem)) {
                TableDescriptor* descriptor = nullptr;
                try {
                    descriptor = storage::OpenTable(owner_, Link(table), false);
                } catch (const DriverError&) {
                    continue;  // a table this driver does not read is no candidate
                }
                try {
                    const CompiledExpression result =
                        CompileIndexExpression(*descriptor, key.expression);
                    EXPECT_EQ(refused.count(relative), 0u) << "compiled against " << table;
                    if (result.type == 'C') {
                        EXPECT_EQ(result.width, key.keyLength) << table;
                    } else if (key.kind == Kind::Ndx) {
                        EXPECT_EQ(key.keyType, 'N');
                        EXPECT_TRUE(result.type == 'N' || result.type == 'D');
                        EXPECT_EQ(key.keyLength, 8);
                        EXPECT_EQ(result.width, 8);
                    } else if (key.kind == Kind::Mdx) {
                        EXPECT_EQ(key.keyType, result.type);
                        // An MDX stores numbers as 12-byte decimals, dates as 8-byte doubles.
                        EXPECT_EQ(key.keyLength, result.type == 'N' ? 12 : 8);
                    } else {
                        // NTX keys are texts: dates as YYYYMMDD, numbers as their digits.
                        EXPECT_TRUE(result.type == 'N' || result.type == 'D');
                        if (result.type == 'D') {
                            EXPECT_EQ(key.keyLength, 8);
                        } else {
                            EXPECT_LE(key.keyLength, 32);
                        }
                    }
                    ++compiled;
                    done = true;
                    break;
                } catch (const DriverError& error) {
                    if (firstError.messageId == 0) {
                        firstError = error;
                    }
                }
            }
            if (!done) {
                ASSERT_EQ(refused.count(relative), 1u)
                    << "refused with " << firstError.messageId << " " << firstError.text;
                EXPECT_EQ(firstError.messageId, kMsgFieldNotFound);
                EXPECT_EQ(firstError.text, refused.at(relative));
                ++refusals;
            }
        }
    }
    EXPECT_EQ(refusals, refused.size());
    EXPECT_GE(compiled, 25u);
}

}  // namespace
}  // namespace krdbf::sql
