q2_test(NAME core_lifecycle_test SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_test.cpp
    LABELS core LIBS q2testsupport)
add_dependencies(core_lifecycle_test Tessaloom)
