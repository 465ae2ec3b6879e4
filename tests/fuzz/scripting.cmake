q2_fuzz(NAME fuzz_script_loader SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_loader_fuzz.cpp
    LIBS q2engine)
q2_fuzz(NAME fuzz_script_expression SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_expression_fuzz.cpp
    LIBS q2engine)
q2_fuzz(NAME fuzz_script_snapshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_snapshot_fuzz.cpp
    LIBS q2engine)
# The hand-made slot record of a script state is a whole snapshot to start from.
file(COPY ${CMAKE_SOURCE_DIR}/tests/data/slots/script.rec
    DESTINATION ${CMAKE_BINARY_DIR}/fuzz-corpus/fuzz_script_snapshot)
q2_fuzz(NAME fuzz_slot_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/scripting_slot_files_fuzz.cpp
    LIBS q2engine)
# Seeds: hand-made records, each as it stands and packed under its slot file name.
add_dependencies(fuzz_slot_files qmsf_pack)
foreach(record script frames bklg val)
    add_custom_command(TARGET fuzz_slot_files POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/tests/data/slots/${record}.rec
            ${CMAKE_BINARY_DIR}/fuzz-corpus/fuzz_slot_files/${record}.rec
        COMMAND qmsf_pack ${CMAKE_SOURCE_DIR}/tests/data/slots/${record}.rec
            ${CMAKE_BINARY_DIR}/fuzz-corpus/fuzz_slot_files/${record}.qmf
        VERBATIM)
endforeach()
