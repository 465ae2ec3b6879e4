q2_fuzz(NAME fuzz_script_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_loader_fuzz.cpp
    LIBS q2engine)
q2_fuzz(NAME fuzz_script_expression SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_expression_fuzz.cpp
    LIBS q2engine)
q2_fuzz(NAME fuzz_script_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_snapshot_fuzz.cpp
    LIBS q2engine)
