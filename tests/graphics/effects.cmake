q2_test(NAME graphics_effects SOURCES tests/graphics/effects_catalogue_test.cpp
    tests/graphics/effects_kinds_test.cpp LABELS graphics LIBS q2engine TIMEOUT 900)
q2_test(NAME graphics_effects_frames SOURCES tests/graphics/effects_golden_test.cpp
    LABELS graphics LIBS q2engine)
add_executable(make_effect_goldens tools/make_effect_goldens.cpp)
target_link_libraries(make_effect_goldens PRIVATE q2engine)
target_compile_definitions(make_effect_goldens PRIVATE Q2_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
