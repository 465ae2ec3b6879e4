q2_test(NAME platform_sync_thread SOURCES tests/platform/sync_thread_test.cpp
    LABELS platform threads LIBS q2platform TIMEOUT 60)
q2_test(NAME platform_text_boxes SOURCES tests/platform/text_boxes_test.cpp
    LABELS platform LIBS q2platform ENV Q2_MESSAGE_BOXES=stderr TIMEOUT 60)
# How a box lays its text out in the width and height the screen leaves it.
q2_test(NAME platform_box_text
    SOURCES tests/platform/box_text_test.cpp platform/message_box_helper/box_text.cpp
    LABELS platform TIMEOUT 60)
# Boxes on an X server of the test's own, answered through its keyboard.
q2_test(NAME platform_boxes_x11 SOURCES tests/platform/boxes_x11_test.cpp
    LABELS platform window LIBS q2platform q2testxinput TIMEOUT 180)
add_dependencies(platform_boxes_x11 q2-message-box)
# Boxes owned by a window, on a bare X server and under a window manager the test starts.
q2_test(NAME platform_boxes_window_manager SOURCES tests/platform/boxes_window_manager_test.cpp
    LABELS platform window LIBS q2platform q2testxinput TIMEOUT 180)
add_dependencies(platform_boxes_window_manager q2-message-box)
# The boxes of the real program end with it, however it ends.
q2_test(NAME platform_boxes_end_with_program
    SOURCES tests/platform/boxes_end_with_program_test.cpp tests/support/film_encoder.cpp
    LABELS platform window LIBS q2platform q2testsupport q2testxinput TIMEOUT 300)
add_dependencies(platform_boxes_end_with_program Tessaloom q2-message-box)
