# The window layer with SDL's dummy driver and, under the test command's X server, for real.
set(Q2_WINDOW_TEST_SOURCES tests/platform/window_test.cpp tests/platform/window_x_focus.cpp)
q2_test(NAME platform_window_headless SOURCES ${Q2_WINDOW_TEST_SOURCES}
    LABELS platform window threads LIBS q2platform q2testxinput ENV SDL_VIDEODRIVER=dummy TIMEOUT 60)
q2_test(NAME platform_window_x11 SOURCES ${Q2_WINDOW_TEST_SOURCES}
    LABELS platform window LIBS q2platform q2testxinput ENV SDL_VIDEODRIVER=x11 TIMEOUT 180)
# Full screen on a display without a mode of the picture's size: on the bare X server and under
# a window manager, each on an X server of its own.
q2_test(NAME platform_full_screen_x11 SOURCES tests/platform/full_screen_x11_test.cpp
    LABELS platform window LIBS q2platform q2testxinput X11::X11 ENV SDL_VIDEODRIVER=x11 TIMEOUT 180)
q2_test(NAME platform_full_screen_wm_x11 SOURCES tests/platform/full_screen_x11_test.cpp
    LABELS platform window LIBS q2platform q2testxinput X11::X11
    ENV SDL_VIDEODRIVER=x11 Q2_TEST_WINDOW_MANAGER=openbox TIMEOUT 180)
# The real program's window clicked once another program's window has taken the keyboard focus
# and closed: on the test program's bare X server and under a window manager.
set(Q2_WINDOW_ACTIVATION_SOURCES tests/platform/window_activation_x11_test.cpp
    tests/platform/window_x_focus.cpp)
q2_test(NAME platform_window_activation_x11 SOURCES ${Q2_WINDOW_ACTIVATION_SOURCES}
    LABELS platform window LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(platform_window_activation_x11 Tessaloom)
q2_test(NAME platform_window_activation_wm_x11 SOURCES ${Q2_WINDOW_ACTIVATION_SOURCES}
    LABELS platform window LIBS q2testsupport q2testxinput ENV Q2_TEST_WINDOW_MANAGER=openbox
    TIMEOUT 240)
add_dependencies(platform_window_activation_wm_x11 Tessaloom)
