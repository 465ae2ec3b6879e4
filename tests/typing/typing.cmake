# The typing game: the table reader and sort, the matcher's decisions, the demo table, the key
# glyphs, the window procedure with the round's end, and the engine start with the caret bar.
q2_test(NAME typing_table SOURCES tests/typing/typing_table_test.cpp
    LABELS typing LIBS q2engine)
q2_test(NAME typing_matcher SOURCES tests/typing/typing_matcher_test.cpp
    LABELS typing LIBS q2engine)
q2_test(NAME typing_demo_table SOURCES tests/typing/typing_demo_table_test.cpp
    LABELS typing LIBS q2engine q2testsupport)
q2_test(NAME typing_key_glyphs SOURCES tests/typing/typing_key_glyphs_test.cpp
    LABELS typing text LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME typing_window SOURCES tests/typing/typing_window_test.cpp
    LABELS typing window LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME typing_start SOURCES tests/typing/typing_start_test.cpp
    LABELS typing LIBS q2testsupport)
add_dependencies(typing_start Tessaloom)
q2_test(NAME typing_handover SOURCES tests/typing/typing_handover_test.cpp
    LABELS typing threads LIBS q2engine TIMEOUT 60)
q2_test(NAME typing_drawing SOURCES tests/typing/typing_drawing_test.cpp
    LABELS typing text LIBS q2engine q2testsupport ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# A round in the real program, typed through an X server of the test's own.
q2_test(NAME typing_program_x11 SOURCES tests/typing/typing_program_x11_test.cpp
    LABELS typing window LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(typing_program_x11 Tessaloom)
# Rounds started by CreateSystem in a loaded context, with the node's reveal driving the matcher.
q2_test(NAME typing_round_start SOURCES tests/typing/typing_round_start_test.cpp
    LABELS typing text scenegraph LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
