find_package(benchmark REQUIRED)
add_executable(bench_movie bench/movie.cpp tests/support/film_encoder.cpp)
target_link_libraries(bench_movie PRIVATE q2engine benchmark::benchmark)
