# kr_add_tests(name SOURCES... LIBS libs...): one GoogleTest binary registered with CTest.
# Tests run with the source and build folders in the environment, so that they can find
# the corpus beside the repository and the libraries of the build.
function(kr_add_tests name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    gtest_discover_tests(${name}
        DISCOVERY_TIMEOUT 60
        PROPERTIES ENVIRONMENT
            "KR_SOURCE_DIR=${PROJECT_SOURCE_DIR};KR_BUILD_DIR=${PROJECT_BINARY_DIR};KR_LIB_DIR=${PROJECT_BINARY_DIR}/lib")
endfunction()
