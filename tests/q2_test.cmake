# q2_test(NAME name SOURCES a.cpp ... LABELS core threads ... [LIBS extra...] [ENV VAR=value ...] [TIMEOUT s])
# One GoogleTest executable, registered with ctest as one test carrying the given labels.
function(q2_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LABELS;LIBS;ENV" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
    target_compile_definitions(${T_NAME} PRIVATE
        Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" Q2_BINARY_DIR="${CMAKE_BINARY_DIR}")
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    # Leak reports of the libraries' own lifetime allocations are suppressed for every test.
    set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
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
    add_test(NAME ${F_NAME} COMMAND ${CMAKE_SOURCE_DIR}/tools/run_fuzz_target.sh
        $<TARGET_FILE:${F_NAME}> ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME} -max_total_time=20
        -rss_limit_mb=2048 -print_final_stats=0)
    set_tests_properties(${F_NAME} PROPERTIES LABELS "fuzz" TIMEOUT 120)
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    # The target's committed seeds (tests/data/fuzz/<name>/) start its corpus.
    set(seeds ${CMAKE_SOURCE_DIR}/tests/data/fuzz/${F_NAME})
    if(IS_DIRECTORY ${seeds})
        file(GLOB seed_files CONFIGURE_DEPENDS ${seeds}/*)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${seed_files})
        file(COPY ${seed_files} DESTINATION ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    endif()
endfunction()
