# Runs the portability check on one fixture (selftest/FIXTURE.cpp) in both passes and fails
# unless each pass ends as expected: POSIX and MACOS are "compiles" or "fails"; a pass that
# fails must fail on NAMING (in the error or in the source line the compiler quotes under it),
# so that a fixture broken some other way does not count.
#
# Input (-D): COMPILE_COMMANDS, PORTABILITY_DIR, SCRATCH_DIR, FLAGS_FROM, FIXTURE, POSIX,
# MACOS, NAMING (when a pass fails).
cmake_minimum_required(VERSION 3.25)

set(fixture "${PORTABILITY_DIR}/selftest/${FIXTURE}.cpp")
set(wrong "")
foreach(pass posix macos)
    string(TOUPPER ${pass} expectation)
    set(expected "${${expectation}}")
    execute_process(
        COMMAND ${CMAKE_COMMAND}
            -DCOMPILE_COMMANDS=${COMPILE_COMMANDS}
            -DPASS=${pass}
            -DPORTABILITY_DIR=${PORTABILITY_DIR}
            -DSCRATCH_DIR=${SCRATCH_DIR}/${pass}
            -DFILES=${fixture}
            -DFLAGS_FROM=${FLAGS_FROM}
            -P ${PORTABILITY_DIR}/CheckPortability.cmake
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    message("--- ${pass} pass (expected: ${expected}) ---\n${output}")
    if(expected STREQUAL "compiles" AND NOT result EQUAL 0)
        list(APPEND wrong "the ${pass} pass rejects ${FIXTURE}.cpp")
    elseif(expected STREQUAL "fails" AND result EQUAL 0)
        list(APPEND wrong "the ${pass} pass accepts ${FIXTURE}.cpp")
    elseif(expected STREQUAL "fails" AND NOT output MATCHES "error: [^\n]*(${NAMING}|\n[^\n]*${NAMING})")
        list(APPEND wrong "the ${pass} pass rejects ${FIXTURE}.cpp, but not for ${NAMING}")
    endif()
endforeach()

if(wrong)
    list(JOIN wrong "\n  " reasons)
    message(FATAL_ERROR "${reasons}")
endif()
