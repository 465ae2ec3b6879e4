# The system-variable bridge, the game-state, file and system statements and the timed waits,
# in process and on the real program.
q2_test(NAME scripting_system_variables
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/system_variables_test.cpp
    LABELS scripting LIBS q2engine q2testsupport
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Q2_MESSAGE_BOXES=stderr)
q2_test(NAME scripting_state_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_statements_test.cpp
    LABELS scripting threads LIBS q2engine q2testsupport
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Q2_MESSAGE_BOXES=stderr)
q2_test(NAME scripting_state_statements_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_statements_run_test.cpp
    LABELS scripting LIBS q2testsupport TIMEOUT 180)
add_dependencies(scripting_state_statements_run Tessaloom)
# The lifecycle's quit: a script's Exit ends the program with exit code 0 (also under TSan).
q2_test(NAME core_lifecycle_quit
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_statements_quit_test.cpp
    LABELS core scripting threads LIBS q2testsupport TIMEOUT 120)
add_dependencies(core_lifecycle_quit Tessaloom)
