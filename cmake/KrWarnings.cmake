# Warnings for every target; KR_WERROR (set in CI) turns them into errors.
add_compile_options(-Wall -Wextra -Wpedantic -Wshadow
                    $<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>)
if(KR_WERROR)
    add_compile_options(-Werror)
endif()
