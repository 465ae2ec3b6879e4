q2_fuzz(NAME fuzz_foundation_text SOURCES tests/fuzz/foundation_text_fuzz.cpp LIBS q2engine)
