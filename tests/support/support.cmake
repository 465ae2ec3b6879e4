# Helpers shared by the end-to-end tests (child processes, temporary folders, game folders).
add_library(q2testsupport STATIC ${CMAKE_SOURCE_DIR}/tests/support/program_runner.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/game_folder.cpp)
target_compile_definitions(q2testsupport PRIVATE
    Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}" Q2_BINARY_DIR="${CMAKE_BINARY_DIR}")
