q2_test(NAME core_lifecycle_test SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_test.cpp
    LABELS core LIBS q2testsupport)
add_dependencies(core_lifecycle_test Tessaloom)
q2_test(NAME core_lifecycle_threads SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_threads_test.cpp
    LABELS core threads LIBS q2engine q2testsupport TIMEOUT 120)
q2_test(NAME core_lifecycle_information SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_information_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
# A second start brings the minimised game back: on the bare X server of the test program and
# under a window manager.
set(Q2_SECOND_START_SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_second_start_x11_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/film_encoder.cpp)
q2_test(NAME core_lifecycle_second_start_x11 SOURCES ${Q2_SECOND_START_SOURCES}
    LABELS core window LIBS q2platform q2testsupport q2testxinput TIMEOUT 180)
add_dependencies(core_lifecycle_second_start_x11 Tessaloom q2-message-box)
q2_test(NAME core_lifecycle_second_start_wm_x11 SOURCES ${Q2_SECOND_START_SOURCES}
    LABELS core window LIBS q2platform q2testsupport q2testxinput
    ENV Q2_TEST_WINDOW_MANAGER=openbox TIMEOUT 180)
add_dependencies(core_lifecycle_second_start_wm_x11 Tessaloom q2-message-box)
