# Second-look checks of the engine core: system information texts.
q2_test(NAME core_review_information SOURCES tests/core/review_information_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
