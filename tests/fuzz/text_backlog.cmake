# Backlog records of arbitrary bytes.
q2_fuzz(NAME fuzz_text_backlog_record SOURCES tests/fuzz/text_backlog_record_fuzz.cpp LIBS q2engine)
file(COPY ${CMAKE_SOURCE_DIR}/tests/data/slots/bklg.rec
    DESTINATION ${CMAKE_BINARY_DIR}/fuzz-corpus/fuzz_text_backlog_record)
