// The main of every GoogleTest binary: puts the source, build and library folders of the
// build into the environment (unless the caller set them), then runs the tests. Tests find
// the corpus, test drivers and built libraries through KR_SOURCE_DIR, KR_BUILD_DIR and
// KR_LIB_DIR.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("KR_SOURCE_DIR", KR_TEST_SOURCE_DIR, 0);
    setenv("KR_BUILD_DIR", KR_TEST_BUILD_DIR, 0);
    setenv("KR_LIB_DIR", KR_TEST_LIB_DIR, 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
