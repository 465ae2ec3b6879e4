q2_test(NAME scenegraph_tree SOURCES tests/scenegraph/tree_test.cpp
    LABELS scenegraph LIBS q2engine)
q2_test(NAME scenegraph_frames SOURCES tests/scenegraph/frame_test.cpp
    LABELS scenegraph threads LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_render_thread SOURCES tests/scenegraph/render_thread_test.cpp
    LABELS scenegraph threads LIBS q2engine TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_render_quit SOURCES tests/scenegraph/render_quit_test.cpp
    LABELS scenegraph threads LIBS q2engine TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_creation SOURCES tests/scenegraph/creation_test.cpp
    LABELS scenegraph threads LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_deletion SOURCES tests/scenegraph/deletion_test.cpp
    LABELS scenegraph threads LIBS q2engine TIMEOUT 180
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_shared_pictures SOURCES tests/scenegraph/shared_pictures_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_buttons SOURCES tests/scenegraph/buttons_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_scrollbars SOURCES tests/scenegraph/scrollbar_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_actions SOURCES tests/scenegraph/action_test.cpp
    LABELS scenegraph LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_action_threads SOURCES tests/scenegraph/action_threads_test.cpp
    LABELS scenegraph threads LIBS q2engine TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# A scroll bar of the real program dragged quickly through an X server of the test's own, bare and
# under openbox.
q2_test(NAME scenegraph_scrollbar_drag_x11 SOURCES tests/scenegraph/scrollbar_drag_x11_test.cpp
    LABELS scenegraph window LIBS q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(scenegraph_scrollbar_drag_x11 Tessaloom)
