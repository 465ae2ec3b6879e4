q2_test(NAME core_lifecycle_test SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_test.cpp
    LABELS core LIBS q2testsupport)
add_dependencies(core_lifecycle_test Tessaloom)
q2_test(NAME core_lifecycle_threads SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_threads_test.cpp
    LABELS core threads LIBS q2engine q2testsupport TIMEOUT 120)
q2_test(NAME core_lifecycle_information SOURCES ${CMAKE_SOURCE_DIR}/tests/core/lifecycle_information_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
