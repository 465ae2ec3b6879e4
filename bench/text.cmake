find_package(benchmark REQUIRED)
add_executable(bench_text bench/text.cpp)
target_link_libraries(bench_text PRIVATE q2engine benchmark::benchmark PkgConfig::FREETYPE)
