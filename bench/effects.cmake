add_executable(bench_effects bench/effects.cpp)
target_link_libraries(bench_effects PRIVATE q2engine benchmark::benchmark)
target_compile_definitions(bench_effects PRIVATE Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
