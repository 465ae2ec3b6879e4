# The window layer with SDL's dummy driver and, under the test command's X server, for real.
set(Q2_WINDOW_TEST_SOURCES tests/platform/window_test.cpp tests/platform/window_x_focus.cpp)
q2_test(NAME platform_window_headless SOURCES ${Q2_WINDOW_TEST_SOURCES}
    LABELS platform window threads LIBS q2platform q2testxinput ENV SDL_VIDEODRIVER=dummy TIMEOUT 60)
q2_test(NAME platform_window_x11 SOURCES ${Q2_WINDOW_TEST_SOURCES}
    LABELS platform window LIBS q2platform q2testxinput ENV SDL_VIDEODRIVER=x11 TIMEOUT 60)
