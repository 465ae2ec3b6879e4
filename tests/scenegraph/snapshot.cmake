# The scene snapshot writer on scenes made by statements in a loaded context.
q2_test(NAME scenegraph_snapshot_writer
    SOURCES tests/scenegraph/scene_snapshot_writer_test.cpp
    LABELS scenegraph LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
