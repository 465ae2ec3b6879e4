q2_test(NAME scripting_expression SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_expression_test.cpp
    LABELS scripting LIBS q2engine q2testsupport)
q2_test(NAME scripting_variables SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_store_test.cpp
    LABELS scripting LIBS q2engine q2testsupport)
q2_test(NAME scripting_variables_threads SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_threads_test.cpp
    LABELS scripting threads LIBS q2engine)
q2_test(NAME scripting_variables_game_paths
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/variables_game_paths_test.cpp
    LABELS scripting LIBS q2engine q2testsupport q2qma_writer)
