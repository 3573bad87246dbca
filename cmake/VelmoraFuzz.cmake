# VELMORA_FUZZ instruments the tree for libFuzzer (clang only) and enables
# velmora_add_fuzzer(). All fuzz executables hang off the target velmora_fuzzers.
if(VELMORA_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "VELMORA_FUZZ needs clang (configure with CXX=clang++-14)")
    endif()
    # clang 14 cannot emit the function-type check's prologue data for split coroutines
    # ("Cannot represent a difference across sections"), so that one check of UBSan is off.
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize=function
        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
    add_custom_target(velmora_fuzzers)
endif()

# velmora_add_fuzzer(<name> SOURCES <files...> LIBRARIES <targets...>)
function(velmora_add_fuzzer name)
    if(NOT VELMORA_FUZZ)
        return()
    endif()
    cmake_parse_arguments(FUZZ "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${name} ${FUZZ_SOURCES})
    target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    velmora_warnings(${name})
    add_dependencies(velmora_fuzzers ${name})
endfunction()
