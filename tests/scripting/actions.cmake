q2_test(NAME scripting_action_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/action_statements_test.cpp
    LABELS scripting scenegraph threads LIBS q2engine q2testsupport TIMEOUT 120
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
