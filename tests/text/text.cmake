# Fonts, glyph bitmaps, the glyph cache and the markup tag parser (SDL's dummy driver gives the
# device contexts).
q2_test(NAME text_fonts SOURCES tests/text/text_font_test.cpp
    LABELS text threads LIBS q2engine ENV SDL_VIDEODRIVER=dummy)
q2_test(NAME text_fonts_without_fontconfig SOURCES tests/text/text_font_last_resort_test.cpp
    LABELS text LIBS q2engine
    ENV SDL_VIDEODRIVER=dummy FONTCONFIG_FILE=${CMAKE_SOURCE_DIR}/tests/text/no_fonts.conf)
q2_test(NAME text_glyphs SOURCES tests/text/text_glyph_test.cpp
    LABELS text threads LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_markup SOURCES tests/text/text_markup_test.cpp
    LABELS text LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_layout SOURCES tests/text/text_layout_test.cpp
    LABELS text LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
q2_test(NAME text_reveal SOURCES tests/text/text_reveal_test.cpp
    LABELS text LIBS q2engine q2testsupport vorbisenc ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# The font and interval statements, the bridge rows of the text interval and the last text.
q2_test(NAME text_statements SOURCES tests/text/text_statements_test.cpp
    LABELS text scripting LIBS q2engine ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# Text and font nodes made by their statements in a loaded context, with a frame drawn.
q2_test(NAME text_nodes SOURCES tests/text/text_node_test.cpp
    LABELS text scenegraph threads LIBS q2engine q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy)
# The real program showing a text.
q2_test(NAME text_program SOURCES tests/text/text_program_test.cpp
    LABELS text LIBS q2engine q2testsupport TIMEOUT 180)
add_dependencies(text_program Tessaloom)
