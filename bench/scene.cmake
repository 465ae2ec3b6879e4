# A typical frame through the scene's nodes and draw list, with pixman composing the same layers.
add_executable(bench_scene bench/scene.cpp)
target_link_libraries(bench_scene PRIVATE q2engine benchmark::benchmark PkgConfig::PIXMAN)
