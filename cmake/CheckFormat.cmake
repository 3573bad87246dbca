# Runs clang-format in dry-run mode over every C++ file git knows about and names
# the files that need formatting.
execute_process(
    COMMAND git ls-files --cached --others --exclude-standard -- *.cpp *.h
    WORKING_DIRECTORY ${SOURCE_DIR}
    OUTPUT_VARIABLE files
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE git_result)
if(NOT git_result EQUAL 0)
    message(FATAL_ERROR "git ls-files failed in ${SOURCE_DIR}")
endif()
string(REPLACE "\n" ";" files "${files}")
set(unformatted "")
foreach(file IN LISTS files)
    execute_process(
        COMMAND ${CLANG_FORMAT} --dry-run --Werror ${file}
        WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE format_result
        OUTPUT_QUIET ERROR_QUIET)
    if(NOT format_result EQUAL 0)
        list(APPEND unformatted ${file})
    endif()
endforeach()
if(unformatted)
    list(JOIN unformatted "\n  " names)
    message(FATAL_ERROR "Not clang-format clean (run clang-format -i on them):\n  ${names}")
endif()
