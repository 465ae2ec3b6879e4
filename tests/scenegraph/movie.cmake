q2_test(NAME scenegraph_movie_player
    SOURCES tests/scenegraph/movie_player_test.cpp tests/support/film_encoder.cpp
    LABELS scenegraph threads LIBS q2engine q2testsupport TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME scenegraph_window_movie
    SOURCES tests/scenegraph/window_movie_test.cpp tests/support/film_encoder.cpp
    LABELS scenegraph threads LIBS q2engine q2testsupport TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Q2_MESSAGE_BOXES=stderr)
q2_test(NAME scenegraph_media_nodes
    SOURCES tests/scenegraph/media_nodes_test.cpp tests/support/film_encoder.cpp
    LABELS scenegraph threads LIBS q2engine q2testsupport TIMEOUT 120
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# When films end, read back from the real program's window.
q2_test(NAME scenegraph_film_nodes_e2e
    SOURCES tests/scenegraph/film_nodes_e2e_test.cpp tests/support/film_encoder.cpp
    LABELS scenegraph window LIBS q2platform q2picturesupport TIMEOUT 300)
add_dependencies(scenegraph_film_nodes_e2e Tessaloom)
