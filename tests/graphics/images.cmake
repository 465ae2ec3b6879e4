q2_test(NAME graphics_image_decoders SOURCES tests/graphics/images_decoders_test.cpp
    LABELS graphics LIBS q2engine)
