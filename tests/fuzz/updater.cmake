q2_fuzz(NAME fuzz_updater SOURCES tests/fuzz/updater_fuzz.cpp LIBS q2updater)
