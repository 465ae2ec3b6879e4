q2_test(NAME scripting_statements_scanner
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_scanner_test.cpp
    LABELS scripting LIBS q2engine)
q2_test(NAME scripting_statements_loop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_loop_test.cpp
    LABELS scripting LIBS q2engine q2testsupport ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy)
q2_test(NAME scripting_statements_threads
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_threads_test.cpp
    LABELS scripting threads LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy TIMEOUT 120)
q2_test(NAME scripting_statements_program
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_program_test.cpp
    LABELS scripting LIBS q2testsupport TIMEOUT 120)
add_dependencies(scripting_statements_program Tessaloom)
