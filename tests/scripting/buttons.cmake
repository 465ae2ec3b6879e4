# Choice buttons and a scroll bar in the real program, used through the X server's pointer and keyboard. The
# pointer and the keyboard belong to the whole server, so this test runs alone.
q2_test(NAME scripting_button_program
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/button_program_test.cpp
    LABELS scripting window LIBS q2engine q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(scripting_button_program Tessaloom)
set_tests_properties(scripting_button_program PROPERTIES RUN_SERIAL TRUE)
