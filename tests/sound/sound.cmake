q2_test(NAME sound_readers SOURCES tests/sound/readers_test.cpp LABELS sound
    LIBS q2engine q2testsupport vorbisenc ENV SDL_AUDIODRIVER=dummy)
q2_test(NAME sound_mixer SOURCES tests/sound/mixer_test.cpp LABELS sound threads
    LIBS q2platform ENV SDL_AUDIODRIVER=dummy)
q2_test(NAME sound_channels SOURCES tests/sound/channels_test.cpp LABELS sound threads
    LIBS q2engine q2testsupport ENV SDL_AUDIODRIVER=dummy)
q2_test(NAME sound_easing SOURCES tests/sound/easing_test.cpp LABELS sound LIBS q2engine)
q2_test(NAME sound_device_failure SOURCES tests/sound/device_failure_test.cpp LABELS sound
    LIBS q2engine ENV SDL_AUDIODRIVER=no-such-driver Q2_MESSAGE_BOXES=stderr)
q2_test(NAME sound_nodes SOURCES tests/sound/sound_nodes_test.cpp LABELS sound scenegraph scripting threads
    LIBS q2engine q2testsupport vorbisenc
    ENV SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=dummy Q2_MESSAGE_BOXES=stderr)
q2_test(NAME sound_program SOURCES tests/sound/sound_program_test.cpp LABELS sound scripting
    LIBS q2engine q2testsupport q2qma_writer TIMEOUT 180)
add_dependencies(sound_program Tessaloom)
q2_test(NAME sound_channel_render SOURCES tests/sound/channel_render_test.cpp LABELS sound threads
    LIBS q2engine q2testsupport vorbisenc)
# The page checksum repair of the Ogg fuzz target's mutator, judged by libogg.
q2_test(NAME sound_ogg_page_checksums SOURCES tests/sound/ogg_page_checksums_test.cpp
    LABELS sound LIBS q2engine q2testsupport)
