# MoviePlay on the real program.
q2_test(NAME scripting_movie_statements_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_statements_run_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/film_encoder.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 180)
add_dependencies(scripting_movie_statements_run Tessaloom)
# SetStream and WaitPlay on movie nodes.
q2_test(NAME scripting_movie_node_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/movie_node_statements_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/film_encoder.cpp
    LABELS scripting scenegraph threads LIBS q2engine q2testsupport TIMEOUT 120
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
