q2_test(NAME scenegraph_transitions SOURCES tests/scenegraph/transition_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_afterimages SOURCES tests/scenegraph/afterimage_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_transition_statements
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/transition_statements_test.cpp
    LABELS scenegraph scripting LIBS q2engine q2testsupport TIMEOUT 120
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_transitions_e2e SOURCES tests/scenegraph/transitions_e2e_test.cpp
    LABELS scenegraph window LIBS q2picturesupport TIMEOUT 300)
add_dependencies(scenegraph_transitions_e2e Tessaloom)
