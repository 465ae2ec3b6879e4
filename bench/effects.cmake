add_executable(bench_effects bench/effects.cpp)
target_link_libraries(bench_effects PRIVATE q2engine benchmark::benchmark)
