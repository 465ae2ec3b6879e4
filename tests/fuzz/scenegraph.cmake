q2_fuzz(NAME fuzz_scene_position SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenegraph_position_fuzz.cpp
    LIBS q2engine)
q2_fuzz(NAME fuzz_scene_restore SOURCES ${CMAKE_CURRENT_LIST_DIR}/scenegraph_restore_fuzz.cpp
    LIBS q2engine)
set_tests_properties(fuzz_scene_restore PROPERTIES
    ENVIRONMENT "SDL_VIDEODRIVER=dummy;SDL_AUDIODRIVER=dummy;Q2_MESSAGE_BOXES=stderr")
