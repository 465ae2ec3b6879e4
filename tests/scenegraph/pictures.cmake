# The real program's pictures on X servers of the tests' own (each run starts its own Xvfb, so
# these may run beside any other test).
q2_test(NAME scenegraph_pictures_e2e SOURCES tests/scenegraph/pictures_e2e_test.cpp
    LABELS scenegraph window LIBS q2picturesupport TIMEOUT 600)
add_dependencies(scenegraph_pictures_e2e Tessaloom)
q2_test(NAME scenegraph_dirty_rect_proof SOURCES tests/scenegraph/dirty_rect_proof_test.cpp
    LABELS scenegraph LIBS q2engine TIMEOUT 900 ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_actions_e2e SOURCES tests/scenegraph/actions_e2e_test.cpp
    LABELS scenegraph window LIBS q2picturesupport TIMEOUT 300)
add_dependencies(scenegraph_actions_e2e Tessaloom)
# Nodes disabled, hidden and shown after they were drawn, in the real program's window.
# Also a threads test: the UI thread marks the screen dirty while frames read it.
q2_test(NAME scenegraph_redraw_e2e SOURCES tests/scenegraph/redraw_e2e_test.cpp
    LABELS scenegraph window threads LIBS q2picturesupport TIMEOUT 480)
add_dependencies(scenegraph_redraw_e2e Tessaloom)
