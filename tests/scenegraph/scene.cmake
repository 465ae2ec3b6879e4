q2_test(NAME scenegraph_tree SOURCES tests/scenegraph/tree_test.cpp
    LABELS scenegraph LIBS q2engine)
q2_test(NAME scenegraph_frames SOURCES tests/scenegraph/frame_test.cpp
    LABELS scenegraph threads LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
