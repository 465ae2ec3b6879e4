# A press noting what is shown under it, and a click's way from its release to a select's choice.
add_executable(bench_select bench/select.cpp)
target_link_libraries(bench_select PRIVATE q2engine benchmark::benchmark)
