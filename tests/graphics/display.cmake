q2_test(NAME graphics_display SOURCES tests/graphics/display_test.cpp
    LABELS graphics LIBS q2engine)
