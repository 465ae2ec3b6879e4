q2_test(NAME core_foundation_threads SOURCES tests/core/foundation_threads_test.cpp
    LABELS core threads LIBS q2engine TIMEOUT 120)
q2_test(NAME core_foundation_lock_order SOURCES tests/core/foundation_order_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
q2_test(NAME core_foundation_text SOURCES tests/core/foundation_text_test.cpp
    LABELS core LIBS q2engine ENV Q2_MESSAGE_BOXES=stderr TIMEOUT 60)
