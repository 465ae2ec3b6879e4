# The writer of the fuzz targets' binary seeds (tools/make_fuzz_seeds.sh runs it).
add_executable(make_fuzz_seeds tools/make_fuzz_seeds.cpp tests/updater/pak_fixture.cpp)
target_link_libraries(make_fuzz_seeds PRIVATE q2engine q2testsupport vorbisenc PNG::PNG JPEG::JPEG)
target_compile_definitions(make_fuzz_seeds PRIVATE Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
