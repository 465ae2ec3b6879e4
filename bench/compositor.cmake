find_package(benchmark REQUIRED)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
add_executable(bench_compositor bench/compositor.cpp)
target_link_libraries(bench_compositor PRIVATE q2engine benchmark::benchmark PkgConfig::PIXMAN
    PkgConfig::SDL2)
