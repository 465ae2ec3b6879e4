q2_test(NAME scripting_effect_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/effect_statements_test.cpp
    LABELS scripting scenegraph graphics LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
