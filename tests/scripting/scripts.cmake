q2_test(NAME scripting_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripts_loader_test.cpp
    LABELS scripting LIBS q2engine q2testsupport)
q2_test(NAME scripting_read_progress SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripts_read_progress_test.cpp
    LABELS scripting LIBS q2engine q2testsupport)
q2_test(NAME scripting_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_snapshot_test.cpp
    LABELS scripting threads LIBS q2engine q2testsupport)
