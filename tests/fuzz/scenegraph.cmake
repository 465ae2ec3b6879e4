q2_fuzz(NAME fuzz_scene_position SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenegraph_position_fuzz.cpp
    LIBS q2engine)
