q2_test(NAME graphics_display SOURCES tests/graphics/display_test.cpp
    LABELS graphics threads LIBS q2engine)
q2_test(NAME graphics_display_start SOURCES tests/graphics/display_start_test.cpp
    LABELS graphics threads LIBS q2engine TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME graphics_display_window SOURCES tests/graphics/display_window_test.cpp
    LABELS graphics window LIBS q2engine X11::X11 TIMEOUT 180)
q2_test(NAME graphics_display_control_bar SOURCES tests/graphics/display_control_bar_test.cpp
    LABELS graphics LIBS q2engine)
# The read-back takes screenshots of the whole X screen: no other window may cover it meanwhile.
set_tests_properties(graphics_display_window PROPERTIES RUN_SERIAL TRUE)
