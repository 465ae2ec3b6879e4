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
