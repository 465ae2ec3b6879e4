q2_test(NAME scripting_review SOURCES ${CMAKE_CURRENT_LIST_DIR}/review_test.cpp
    LABELS scripting LIBS q2engine q2testsupport q2qma_writer)
