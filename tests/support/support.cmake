# Helpers shared by the end-to-end tests (child processes, temporary folders, game folders).
add_library(q2testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/program_runner.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/game_folder.cpp)
target_compile_definitions(q2testsupport PRIVATE
    Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" Q2_BINARY_DIR="${CMAKE_BINARY_DIR}")

# Synthetic pointer and key input through the X server (XTest), for tests of a real window.
find_package(X11 REQUIRED)
# Pictures of the real program on an X server of the test's own, checked by pixel and by golden.
add_library(q2picturesupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/x_readback.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/golden.cpp)
target_link_libraries(q2picturesupport PUBLIC q2testsupport X11::X11 PNG::PNG GTest::gtest)
target_compile_definitions(q2picturesupport PRIVATE
    Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" Q2_BINARY_DIR="${CMAKE_BINARY_DIR}")

# Synthetic pointer and key input (XTest), each test program on an X server of its own, a
# window manager a test starts on that server, and the stacking of the windows on it.
add_library(q2testxinput STATIC ${CMAKE_SOURCE_DIR}/tests/support/x_input.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/window_manager.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/x_screen.cpp)
target_link_libraries(q2testxinput PUBLIC q2picturesupport X11::X11 X11::Xtst)

# The watchdog every test runs under, watching a program that hangs or ends in the ways it handles.
add_executable(watched_program ${CMAKE_SOURCE_DIR}/tests/support/watched_program.cpp)
target_link_libraries(watched_program PRIVATE Threads::Threads)
q2_test(NAME support_test_watchdog SOURCES ${CMAKE_SOURCE_DIR}/tests/support/test_watchdog_test.cpp
    LABELS support LIBS q2testsupport TIMEOUT 300)
add_dependencies(support_test_watchdog watched_program)
target_compile_definitions(support_test_watchdog PRIVATE
    Q2_TEST_WATCHDOG="$<TARGET_FILE:q2-test-watchdog>"
    Q2_WATCHED_PROGRAM="$<TARGET_FILE:watched_program>")

# The X server of a test's own, waited for as long as it runs.
q2_test(NAME support_private_x_server
    SOURCES ${CMAKE_SOURCE_DIR}/tests/support/private_x_server_test.cpp
    LABELS support window LIBS q2picturesupport TIMEOUT 180)

# Waits on a started program that last as long as it runs.
q2_test(NAME support_program_wait SOURCES ${CMAKE_SOURCE_DIR}/tests/support/program_wait_test.cpp
    LABELS support window LIBS q2testxinput TIMEOUT 180)
