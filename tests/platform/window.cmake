# The window layer with SDL's dummy driver and, under the test command's X server, for real.
set(Q2_WINDOW_LSAN "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/window_lsan.supp")
q2_test(NAME platform_window_headless SOURCES tests/platform/window_test.cpp
    LABELS platform window threads LIBS q2platform ENV SDL_VIDEODRIVER=dummy ${Q2_WINDOW_LSAN} TIMEOUT 60)
q2_test(NAME platform_window_x11 SOURCES tests/platform/window_test.cpp
    LABELS platform window LIBS q2platform ENV SDL_VIDEODRIVER=x11 ${Q2_WINDOW_LSAN} TIMEOUT 60)
