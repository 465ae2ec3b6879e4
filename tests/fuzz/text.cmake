q2_fuzz(NAME fuzz_text_markup SOURCES tests/fuzz/text_markup_fuzz.cpp LIBS q2engine)
q2_fuzz(NAME fuzz_text_layout SOURCES tests/fuzz/text_layout_fuzz.cpp LIBS q2engine)
