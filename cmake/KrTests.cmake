# kr_add_tests(name SOURCES... LIBS libs...): one GoogleTest binary registered with CTest.
# Every binary gets the source, build and library folders in its environment (set by its
# main, tests/support/test_main.cpp), so that tests find the corpus beside the repository,
# the test drivers and the libraries of the build.
if(NOT TARGET kr_test_main)
    add_library(kr_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_main.cpp)
    target_link_libraries(kr_test_main PUBLIC GTest::gtest GTest::gmock)
    target_compile_definitions(kr_test_main PRIVATE
        KR_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        KR_TEST_BUILD_DIR="${PROJECT_BINARY_DIR}"
        KR_TEST_LIB_DIR="${PROJECT_BINARY_DIR}/lib")
endif()

function(kr_add_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} kr_test_main)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
