foreach(reader wav ogg)
    q2_fuzz(NAME fuzz_sound_${reader} SOURCES tests/fuzz/sound_${reader}_fuzz.cpp LIBS q2engine)
endforeach()
# A leak inside libvorbisfile on damaged chained streams (see the file) is not ours to mend.
# The library keeps no frame pointers: only the full unwinder reaches its entry point. The
# target's inputs must get past the page checksums, deeper into the stream than its seeds: its
# coverage grows over every run from the seeds alone.
set_tests_properties(fuzz_sound_ogg PROPERTIES ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/vorbisfile.supp;ASAN_OPTIONS=fast_unwind_on_malloc=0;Q2_FUZZ_COVERAGE_MUST_GROW=1")
