# Scenes made by statements, saved and restored into an emptied scene in one process.
q2_test(NAME scenegraph_scene_roundtrip
    SOURCES tests/scenegraph/scene_roundtrip_test.cpp tests/support/film_encoder.cpp
    LABELS scenegraph scripting threads LIBS q2engine q2testsupport vorbisenc TIMEOUT 300
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
