# Player input through the X server into the real program (an X server of the test's own).
# Also a threads test: the real program's UI thread paints and notes input while its script and
# render threads draw, which ThreadSanitizer watches.
q2_test(NAME core_input_x11 SOURCES ${CMAKE_SOURCE_DIR}/tests/core/input_x11_test.cpp
    LABELS core window threads LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(core_input_x11 Tessaloom)
# A window film's stop question, shown for real, asked by clicks through the X server.
q2_test(NAME core_film_question_x11
    SOURCES ${CMAKE_SOURCE_DIR}/tests/core/film_question_x11_test.cpp
        ${CMAKE_SOURCE_DIR}/tests/support/film_encoder.cpp
    LABELS core window LIBS q2platform q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(core_film_question_x11 Tessaloom q2-message-box)
# The press record the window procedures write and every consumer of presses reads.
q2_test(NAME core_input_presses SOURCES ${CMAKE_SOURCE_DIR}/tests/core/input_presses_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
