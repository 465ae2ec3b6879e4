# The demo's own scripts run by the real program: the rate of a round's result computed by the
# story's result cut (headless), and new games started from the demo's title and menu, clicked
# through XTest on an X server of the test's own.
q2_test(NAME game_demo_result_rate SOURCES tests/game/demo_result_rate_test.cpp
    LABELS game scripting LIBS q2testsupport TIMEOUT 120)
add_dependencies(game_demo_result_rate Tessaloom)
q2_test(NAME game_demo_new_game_x11 SOURCES tests/game/demo_new_game_x11_test.cpp
    LABELS game window LIBS q2engine q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(game_demo_new_game_x11 Tessaloom)
