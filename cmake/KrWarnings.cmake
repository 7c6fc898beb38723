# Warnings for every target; KR_WERROR (set in CI) turns them into errors.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(KR_WERROR)
    add_compile_options(-Werror)
    # With link-time optimisation the compiler warns again while it links.
    add_link_options(-Werror)
endif()
# GCC 12 reports overlapping copies inside std::string's own operator+ in optimised builds,
# where none exist (its bug 105329), and, inlining across files while it links, copies past
# the end of the same string's buffer; the warnings say nothing about our code there.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
    add_link_options(-Wno-restrict -Wno-stringop-overflow)
endif()
