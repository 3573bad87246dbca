# The tree must be clang-format clean; CTest checks it under the label "lint".
find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(CLANG_FORMAT)
    add_test(NAME clang_format
        COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)
    set_tests_properties(clang_format PROPERTIES LABELS lint)
endif()
