q2_test(NAME platform_video SOURCES tests/platform/video_test.cpp tests/support/film_encoder.cpp
    LABELS platform threads LIBS q2platform q2testsupport TIMEOUT 240 ENV SDL_AUDIODRIVER=dummy)
