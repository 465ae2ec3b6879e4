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
