q2_test(NAME graphics_image_threads SOURCES tests/graphics/images_threads_test.cpp
    LABELS graphics threads LIBS q2engine)
