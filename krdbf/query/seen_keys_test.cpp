// Tests of the set of keys a DISTINCT has met: repeats found by their bytes, and a full set
// that still finds the keys it holds but remembers no new ones.
#include "krdbf/query/seen_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace krdbf::query {
namespace {

const uint8_t* Bytes(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

TEST(SeenKeysTest, RepeatsAreFoundByTheirBytes) {
    SeenKeys seen(5);
    EXPECT_FALSE(seen.Seen(Bytes("ab  \x01")));
    EXPECT_FALSE(seen.Seen(Bytes("ab  \x02")));
    EXPECT_TRUE(seen.Seen(Bytes("ab  \x01")));
    EXPECT_FALSE(seen.Seen(Bytes(std::string("ab\0 \x01", 5))));
    EXPECT_TRUE(seen.Seen(Bytes(std::string("ab\0 \x01", 5))));
    // Many keys, each met twice: the second meeting is always a repeat.
    for (int round = 0; round < 2; ++round) {
        for (int key = 0; key < 5000; ++key) {
            char text[6];
            std::snprintf(text, sizeof text, "%05d", key);
            EXPECT_EQ(seen.Seen(reinterpret_cast<const uint8_t*>(text)), round == 1) << key;
        }
    }
}

TEST(SeenKeysTest, AFullSetKeepsWhatItHoldsAndRemembersNothingNew) {
    // Room for the minimum of 16 keys of 8 bytes.
    SeenKeys seen(8, 1);
    for (int key = 0; key < 40; ++key) {
        const std::string text = "key" + std::to_string(10000 + key);
        EXPECT_FALSE(seen.Seen(Bytes(text))) << key;
    }
    for (int key = 0; key < 40; ++key) {
        const std::string text = "key" + std::to_string(10000 + key);
        EXPECT_EQ(seen.Seen(Bytes(text)), key < 16) << key;
    }
}

TEST(SeenKeysTest, AGrowingSetRemembersEveryKeyAndStartsSmallAgainWhenCleared) {
    SeenKeys seen = SeenKeys::Growing(4);
    for (int round = 0; round < 2; ++round) {
        for (uint32_t key = 0; key < 20000; ++key) {
            EXPECT_EQ(seen.Seen(reinterpret_cast<const uint8_t*>(&key)), round == 1) << key;
        }
    }
    seen.Clear();
    const uint32_t key = 7;
    EXPECT_FALSE(seen.Seen(reinterpret_cast<const uint8_t*>(&key)));
    EXPECT_TRUE(seen.Seen(reinterpret_cast<const uint8_t*>(&key)));
}

}  // namespace
}  // namespace krdbf::query
