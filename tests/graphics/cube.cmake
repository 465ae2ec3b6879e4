q2_test(NAME graphics_cube SOURCES tests/graphics/cube_test.cpp LABELS graphics LIBS q2engine)
