# The scene restore from hand-built node records in a loaded context with the scene held.
q2_test(NAME scenegraph_scene_restore SOURCES tests/scenegraph/scene_restore_test.cpp
    tests/support/film_encoder.cpp
    LABELS scenegraph scripting threads LIBS q2engine q2testsupport vorbisenc TIMEOUT 300
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# A scene saved mid-action restored by a fresh process of the same test: byte-identical frames.
q2_test(NAME scenegraph_scene_frame_identity SOURCES tests/scenegraph/scene_frame_identity_test.cpp
    LABELS scenegraph LIBS q2engine q2testsupport TIMEOUT 300
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
