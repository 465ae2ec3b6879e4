q2_test(NAME platform_sync_thread SOURCES tests/platform/sync_thread_test.cpp
    LABELS platform threads LIBS q2platform TIMEOUT 60)
q2_test(NAME platform_text_boxes SOURCES tests/platform/text_boxes_test.cpp
    LABELS platform LIBS q2platform ENV Q2_MESSAGE_BOXES=stderr TIMEOUT 60)
