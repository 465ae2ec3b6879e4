# Player input through the X server into the real program. The pointer and the keyboard belong
# to the whole server, so this test runs alone.
q2_test(NAME core_input_x11 SOURCES ${CMAKE_SOURCE_DIR}/tests/core/input_x11_test.cpp
    LABELS core window LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(core_input_x11 Tessaloom)
set_tests_properties(core_input_x11 PROPERTIES RUN_SERIAL TRUE)
