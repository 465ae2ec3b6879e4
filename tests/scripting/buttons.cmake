# Choice buttons and a scroll bar in the real program, used through the pointer and keyboard of
# an X server of the test's own.
q2_test(NAME scripting_button_program
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/button_program_test.cpp
    LABELS scripting window LIBS q2engine q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(scripting_button_program Tessaloom)
# The presses a select of the real program counts: a click on a shown button while the chosen
# case's body runs, not one that something else used up nor one made where no button was shown;
# a quick click where it was made; a click beside a text at its click wait; 10 ms and 150 ms.
q2_test(NAME scripting_select_presses_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_presses_x11_test.cpp
    LABELS scripting window LIBS q2engine q2testsupport q2testxinput TIMEOUT 900)
add_dependencies(scripting_select_presses_x11 Tessaloom)
# A select on a script thread of the test over a button of its script, the press record filled as
# the window procedures fill it and no input event set: a click chooses as soon as its release
# is noted, in the look that finds it.
q2_test(NAME scripting_select_presses
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/select_presses_test.cpp
    LABELS scripting LIBS q2engine q2testsupport ENV Q2_MESSAGE_BOXES=stderr SDL_VIDEODRIVER=dummy
    SDL_AUDIODRIVER=dummy TIMEOUT 120)
