foreach(decoder png jpeg bmp qmsi)
    q2_fuzz(NAME fuzz_image_${decoder} SOURCES tests/fuzz/images_${decoder}_fuzz.cpp LIBS q2engine)
endforeach()
