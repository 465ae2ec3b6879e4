q2_test(NAME scenegraph_transitions SOURCES tests/scenegraph/transition_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_afterimages SOURCES tests/scenegraph/afterimage_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
