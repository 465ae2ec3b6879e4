# Helpers shared by the end-to-end tests (child processes, temporary folders).
add_library(q2testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/program_runner.cpp)
