# The updater from where the build puts it, with its real boxes answered through the X server.
q2_test(NAME updater_boxes SOURCES tests/updater/updater_boxes_test.cpp
    LABELS updater window LIBS q2testsupport q2testxinput
    ENV Q2_UPDATER_PROGRAM=$<TARGET_FILE:updater>
    TIMEOUT 300)
add_dependencies(updater_boxes updater)
