# Windows, window procedures and input events: with SDL's dummy driver (threads: the cursor
# thread, posting from other threads) and under the test command's X server.
q2_test(NAME core_windows_headless SOURCES tests/core/windows_test.cpp
    LABELS core window threads LIBS q2engine
    ENV SDL_VIDEODRIVER=dummy TIMEOUT 120)
q2_test(NAME core_windows_x11 SOURCES tests/core/windows_test.cpp
    LABELS core window LIBS q2engine
    ENV SDL_VIDEODRIVER=x11 Q2_MESSAGE_BOXES=stderr TIMEOUT 300)
q2_test(NAME core_windows_death SOURCES tests/core/windows_death_test.cpp
    LABELS core window LIBS q2engine ENV Q2_MESSAGE_BOXES=stderr TIMEOUT 180)
# Windows that other tests map under the shared server's pointer give this one's window pointer
# events, which would restart its cursor's idle time.
set_tests_properties(core_windows_x11 PROPERTIES RUN_SERIAL TRUE)
# Ctrl held down on the real program, pressed through the X server: on the test program's bare
# X server and under a window manager.
set(Q2_HELD_CTRL_SOURCES ${CMAKE_SOURCE_DIR}/tests/core/windows_held_ctrl_x11_test.cpp)
q2_test(NAME core_windows_held_ctrl_x11 SOURCES ${Q2_HELD_CTRL_SOURCES}
    LABELS core window LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(core_windows_held_ctrl_x11 Tessaloom)
q2_test(NAME core_windows_held_ctrl_wm_x11 SOURCES ${Q2_HELD_CTRL_SOURCES}
    LABELS core window LIBS q2testsupport q2testxinput ENV Q2_TEST_WINDOW_MANAGER=openbox
    TIMEOUT 240)
add_dependencies(core_windows_held_ctrl_wm_x11 Tessaloom)
# The engine's full-screen switch while a box of the game window is open: on the test program's
# bare X server and under a window manager.
set(Q2_FULL_SCREEN_BOX_SOURCES ${CMAKE_SOURCE_DIR}/tests/core/windows_full_screen_box_x11_test.cpp)
q2_test(NAME core_windows_full_screen_box_x11 SOURCES ${Q2_FULL_SCREEN_BOX_SOURCES}
    LABELS core window LIBS q2engine q2testxinput ENV SDL_VIDEODRIVER=x11 TIMEOUT 240)
add_dependencies(core_windows_full_screen_box_x11 q2-message-box)
q2_test(NAME core_windows_full_screen_box_wm_x11 SOURCES ${Q2_FULL_SCREEN_BOX_SOURCES}
    LABELS core window LIBS q2engine q2testxinput
    ENV SDL_VIDEODRIVER=x11 Q2_TEST_WINDOW_MANAGER=openbox TIMEOUT 240)
add_dependencies(core_windows_full_screen_box_wm_x11 q2-message-box)
