q2_test(NAME graphics_image_decoders SOURCES tests/graphics/images_decoders_test.cpp
    LABELS graphics LIBS q2engine)
q2_test(NAME graphics_image SOURCES tests/graphics/images_image_test.cpp
    LABELS graphics LIBS q2engine)
q2_test(NAME graphics_image_cache SOURCES tests/graphics/images_cache_test.cpp
    LABELS graphics LIBS q2engine)
q2_test(NAME graphics_image_threads SOURCES tests/graphics/images_threads_test.cpp
    LABELS graphics threads LIBS q2engine)
