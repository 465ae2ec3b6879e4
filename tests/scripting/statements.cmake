q2_test(NAME scripting_statements_scanner
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_scanner_test.cpp
    LABELS scripting LIBS q2engine)
q2_test(NAME scripting_statements_loop
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/statements_loop_test.cpp
    LABELS scripting LIBS q2engine q2testsupport ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy)
