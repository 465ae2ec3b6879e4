# File layer fuzz targets; their corpora start from a packed archive, container and System.ini.
q2_fuzz(NAME fuzz_files_qmsf SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_qmsf_fuzz.cpp LIBS q2engine)
q2_fuzz(NAME fuzz_files_qma SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_qma_fuzz.cpp LIBS q2engine)
q2_fuzz(NAME fuzz_files_ini SOURCES ${CMAKE_CURRENT_LIST_DIR}/files_ini_fuzz.cpp LIBS q2engine)

set(q2_files_seed ${CMAKE_SOURCE_DIR}/tests/data/files/archive_seed)
set(q2_files_corpus ${CMAKE_BINARY_DIR}/fuzz-corpus)
add_dependencies(fuzz_files_qma qma_pack)
add_custom_command(TARGET fuzz_files_qma POST_BUILD
    COMMAND qma_pack ${q2_files_seed} ${q2_files_corpus}/fuzz_files_qma/seed.qma
    COMMAND qma_pack --store ${q2_files_seed} ${q2_files_corpus}/fuzz_files_qma/seed-store.qma
    VERBATIM)
add_dependencies(fuzz_files_qmsf qmsf_pack)
add_custom_command(TARGET fuzz_files_qmsf POST_BUILD
    COMMAND qmsf_pack ${q2_files_seed}/start.txt ${q2_files_corpus}/fuzz_files_qmsf/val.qmf
    VERBATIM)
if(EXISTS ${CMAKE_SOURCE_DIR}/game/system/System.ini)
    file(COPY ${CMAKE_SOURCE_DIR}/game/system/System.ini
        DESTINATION ${q2_files_corpus}/fuzz_files_ini)
endif()
