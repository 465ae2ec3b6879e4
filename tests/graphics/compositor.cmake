q2_test(NAME graphics_compositor_sprites SOURCES tests/graphics/compositor_sprite_test.cpp
    LABELS graphics LIBS q2engine GTest::gmock)
q2_test(NAME graphics_compositor_blend SOURCES tests/graphics/compositor_blend_test.cpp
    LABELS graphics LIBS q2engine)
q2_test(NAME graphics_compositor_differential
    SOURCES tests/graphics/compositor_differential_test.cpp LABELS graphics LIBS q2engine)
q2_test(NAME graphics_compositor_exhaustive
    SOURCES tests/graphics/compositor_exhaustive_test.cpp LABELS graphics LIBS q2engine)
