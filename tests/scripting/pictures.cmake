q2_test(NAME scripting_picture_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/picture_statements_test.cpp
    LABELS scripting scenegraph threads LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scripting_command_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_statements_test.cpp
    LABELS scripting scenegraph LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scripting_command_process
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_process_test.cpp
    LABELS scripting scenegraph threads LIBS q2engine q2testsupport TIMEOUT 180
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
