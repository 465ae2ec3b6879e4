# Message text on the real program: a revealed text with ruby read back against its golden,
# WaitText with and without a limit, and a click wait that holds the reveal until a click, Enter or
# the down-arrow key sent through an X server of the test's own.
q2_test(NAME text_e2e SOURCES tests/text/text_e2e_test.cpp
    LABELS text window LIBS q2engine q2picturesupport q2testxinput TIMEOUT 360)
add_dependencies(text_e2e Tessaloom)
