# The demo game played through on the real program, on an X server of its own with XTest input;
# it moves the pointer and the keyboard focus, so it runs alone.
q2_test(NAME game_demo_e2e SOURCES tests/game/demo_e2e_test.cpp
    LABELS game window LIBS q2picturesupport q2testxinput TIMEOUT 600)
add_dependencies(game_demo_e2e Tessaloom)
set_tests_properties(game_demo_e2e PROPERTIES RUN_SERIAL TRUE)
