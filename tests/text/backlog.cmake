# The backlog: its buffer, save record and view (SDL's dummy driver gives the screen's dirty area).
q2_test(NAME text_backlog_buffer SOURCES tests/text/backlog_buffer_test.cpp
    LABELS text LIBS q2engine q2testsupport ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_backlog_view SOURCES tests/text/backlog_view_test.cpp
    LABELS text LIBS q2engine q2testsupport ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_backlog_draw SOURCES tests/text/backlog_draw_test.cpp
    LABELS text LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_backlog_icons SOURCES tests/text/backlog_icons_test.cpp
    LABELS text LIBS q2engine q2testsupport
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_backlog_node SOURCES tests/text/backlog_node_test.cpp
    LABELS text LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_backlog_link SOURCES tests/text/backlog_link_test.cpp
    LABELS text scenegraph LIBS q2engine q2testsupport
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# The backlog screen on the real program: opened by the wheel, a voice replayed from its icon,
# closed by scrolling to the newest line (on an X server of the test's own).
q2_test(NAME text_backlog_e2e SOURCES tests/text/backlog_e2e_test.cpp
    LABELS text window LIBS q2engine q2picturesupport q2testxinput TIMEOUT 300)
add_dependencies(text_backlog_e2e Tessaloom)
