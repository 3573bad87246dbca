# The tree must be clang-format clean; CTest checks it under the label "lint".
find_program(CLANG_FORMAT NAMES clang-format-14 clang-format)
if(CLANG_FORMAT)
    add_test(NAME clang_format
        COMMAND ${CMAKE_COMMAND} -DCLANG_FORMAT=${CLANG_FORMAT}
                -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                -P ${PROJECT_SOURCE_DIR}/cmake/CheckFormat.cmake)
    set_tests_properties(clang_format PROPERTIES LABELS lint)
endif()

# Portability: the native host, its forwarder and the root helper must build on macOS, which
# nobody compiles here. So that a Linux-only call in shared code fails here and not first on a
# Mac, every *.cpp of those directories is compiled again with -fsyntax-only, with the exact
# command its target uses (from compile_commands.json, so the same include directories,
# definitions and options), in two passes:
#   posix  a Unix that is neither Linux nor macOS: what shared code and every platform
#          switch's fallback branch compile to. A fallback must be portable code (failing
#          closed at run time where there is no portable call), not Linux code and not #error.
#   macos  the same Unix with __APPLE__ defined, so the macOS branches compile too, against
#          declarations of the Darwin calls they use (cmake/portability/darwin_stubs.h; stub
#          <libproc.h> and friends in cmake/portability/darwin_include).
# How a pass is set up: `#pragma GCC poison` cannot be lifted and trips inside any header read
# after it, so every system and library header a file (and our headers it includes) names is
# read first, with the platform macros untouched: a prelude generated for the file at test
# time. Libraries keep their Linux configuration (Boost.Asio its epoll reactor and its
# MSG_NOSIGNAL sends, Qt its Q_OS_LINUX), which is not ours to check. Then the forced header
# cmake/portability/poison_linux_only.h poisons the Linux-only names and undefines __linux__,
# and our own code follows: its `#if defined(__linux__)` blocks drop out, and a Linux-only name
# anywhere else is an error.
# The files are globbed when the test runs, so a new file is checked without touching this.
# A file that includes its AUTOMOC output ("x.moc", native_host/unix_exchange.cpp) needs it in
# its target's AUTOGEN include directory, as the real compile does: run the check after
# building (as CI does); the check names the target to build when that output is missing.
# A file no target lists yet borrows the command of a file in its directory.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_EXPORT_COMPILE_COMMANDS
   AND CMAKE_GENERATOR MATCHES "Ninja|Makefiles" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(_velmora_portability_dir ${PROJECT_SOURCE_DIR}/cmake/portability)
    set(_velmora_compile_commands ${PROJECT_BINARY_DIR}/compile_commands.json)

    # One test per pass for the *.cpp files under `root`, but not under its subdirectories
    # EXCLUDE (a regular expression of alternatives: "tests|fuzz").
    function(velmora_portability_check name root)
        cmake_parse_arguments(PARSE_ARGV 2 arg "" "EXCLUDE" "")
        foreach(pass IN ITEMS posix macos)
            add_test(NAME portability_${pass}_${name}
                COMMAND ${CMAKE_COMMAND}
                    -DCOMPILE_COMMANDS=${_velmora_compile_commands}
                    -DPASS=${pass}
                    -DPORTABILITY_DIR=${_velmora_portability_dir}
                    -DSCRATCH_DIR=${PROJECT_BINARY_DIR}/portability/${pass}/${name}
                    -DROOT=${PROJECT_SOURCE_DIR}/${root}
                    -DEXCLUDE=${arg_EXCLUDE}
                    -P ${_velmora_portability_dir}/CheckPortability.cmake)
            set_tests_properties(portability_${pass}_${name} PROPERTIES LABELS lint)
        endforeach()
    endfunction()

    velmora_portability_check(helper helper EXCLUDE "tests|fuzz")
    velmora_portability_check(native_host native_host EXCLUDE "tests|fuzz|tunnel")
    velmora_portability_check(tunnel native_host/tunnel)

    # The check's own test: each fixture in cmake/portability/selftest, compiled with the
    # helper's command, must compile or fail in each pass as listed, and fail on the name given.
    function(velmora_portability_selftest fixture posix macos)
        add_test(NAME portability_selftest_${fixture}
            COMMAND ${CMAKE_COMMAND}
                -DCOMPILE_COMMANDS=${_velmora_compile_commands}
                -DPORTABILITY_DIR=${_velmora_portability_dir}
                -DSCRATCH_DIR=${PROJECT_BINARY_DIR}/portability/selftest/${fixture}
                -DFLAGS_FROM=${PROJECT_SOURCE_DIR}/helper
                -DFIXTURE=${fixture}
                -DPOSIX=${posix}
                -DMACOS=${macos}
                -DNAMING=${ARGN}
                -P ${_velmora_portability_dir}/SelfTest.cmake)
        set_tests_properties(portability_selftest_${fixture} PROPERTIES LABELS lint)
    endfunction()

    #                            fixture                     posix     macos     failing on
    velmora_portability_selftest(linux_name_in_shared_code   fails     fails     SOCK_CLOEXEC)
    velmora_portability_selftest(linux_macro_as_feature_test fails     fails     MSG_NOSIGNAL)
    velmora_portability_selftest(linux_names_in_linux_blocks compiles  compiles)
    velmora_portability_selftest(linux_name_in_apple_else    fails     compiles  SO_PEERCRED)
    velmora_portability_selftest(undeclared_darwin_call      compiles  fails     proc_listpid)
    velmora_portability_selftest(darwin_branches             compiles  compiles)
    velmora_portability_selftest(library_using_linux_names   compiles  compiles)
endif()
