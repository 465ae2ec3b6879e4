# Every test runs under the watchdog, which prints the stacks of the test and of what it started
# when its time limit comes, then stops them. ctest's own limit stands that much later, in case
# the printing itself hangs.
if(Q2_TESTS OR Q2_FUZZ)
    add_executable(q2-test-watchdog ${CMAKE_SOURCE_DIR}/tests/support/test_watchdog.cpp)
    target_compile_options(q2-test-watchdog PRIVATE -fno-sanitize=all)
    target_link_options(q2-test-watchdog PRIVATE -fno-sanitize=all)
endif()
set(Q2_STACKS_ALLOWANCE 90)

# q2_test(NAME name SOURCES a.cpp ... LABELS core threads ... [LIBS extra...] [ENV VAR=value ...] [TIMEOUT s])
# One GoogleTest executable, registered with ctest as one test carrying the given labels. TIMEOUT
# is the test's own limit, kept by the watchdog.
function(q2_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LABELS;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE
        Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" Q2_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_dependencies(${T_NAME} q2-test-watchdog)
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    add_test(NAME ${T_NAME}
        COMMAND $<TARGET_FILE:q2-test-watchdog> ${T_TIMEOUT} $<TARGET_FILE:${T_NAME}>)
    math(EXPR ctest_limit "${T_TIMEOUT} + ${Q2_STACKS_ALLOWANCE}")
    # Leak reports of the libraries' own lifetime allocations are suppressed for every test.
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${ctest_limit}
        ENVIRONMENT "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp;${T_ENV}")
endfunction()

# q2_fuzz(NAME name SOURCES a.cpp ... [LIBS ...]): a libFuzzer target, run 20 seconds by ctest.
# The run passes only when the target fuzzed (tools/run_fuzz_target.sh): one that stops on its
# starting corpus fails, whatever status it ends with.
function(q2_fuzz)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    add_dependencies(${F_NAME} q2-test-watchdog)
    add_test(NAME ${F_NAME} COMMAND $<TARGET_FILE:q2-test-watchdog> 120
        ${CMAKE_SOURCE_DIR}/tools/run_fuzz_target.sh
        $<TARGET_FILE:${F_NAME}> ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME} -max_total_time=20
        -rss_limit_mb=2048 -print_final_stats=0)
    math(EXPR ctest_limit "120 + ${Q2_STACKS_ALLOWANCE}")
    set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT ${ctest_limit})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    # The target's committed seeds (tests/data/fuzz/<name>/) start its corpus.
    set(seeds ${CMAKE_SOURCE_DIR}/tests/data/fuzz/${F_NAME})
    if(IS_DIRECTORY ${seeds})
        file(GLOB seed_files CONFIGURE_DEPENDS ${seeds}/*)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seed_files})
        file(COPY ${seed_files} DESTINATION ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    endif()
endfunction()
