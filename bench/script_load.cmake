# The loading of a script file of many blocks: its time per block should not grow with the count.
add_executable(bench_script_load bench/script_load.cpp)
target_link_libraries(bench_script_load PRIVATE q2engine benchmark::benchmark)
