foreach(reader wav ogg)
    q2_fuzz(NAME fuzz_sound_${reader} SOURCES tests/fuzz/sound_${reader}_fuzz.cpp LIBS q2engine)
endforeach()
