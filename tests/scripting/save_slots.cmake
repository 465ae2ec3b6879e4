# Save slots: the slot tree, saves that fail at any file, restores refused before anything
# stops, the load on the UI thread and the statements Save, Load and DeleteSaveFile.
q2_test(NAME scripting_save_slots
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_test.cpp
    LABELS scripting LIBS q2engine q2testsupport q2picturesupport
    ENV SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy Q2_MESSAGE_BOXES=stderr)
# The real program: refused loads, a restore that fails after the game was stopped, and what the
# restored game asks for right after a load (fifteen loads in a row among them).
q2_test(NAME scripting_save_slots_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 480)
add_dependencies(scripting_save_slots_run Tessaloom)
# The real program: journals that no save wrote and crafted save folders (links, folders that
# cannot be listed, a slot folder away), met by a start beside a whole slot.
q2_test(NAME scripting_save_slots_journal_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_journal_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 900)
add_dependencies(scripting_save_slots_journal_run Tessaloom)
# The back-to-choice key through an X server of the test's own.
q2_test(NAME scripting_save_slots_x11
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_x11_test.cpp
    LABELS scripting window LIBS q2engine q2testsupport q2testxinput TIMEOUT 240)
add_dependencies(scripting_save_slots_x11 Tessaloom)
# The real program: a save of one run loaded by a fresh run goes on after its Save.
q2_test(NAME scripting_save_resume_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_resume_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 240)
add_dependencies(scripting_save_resume_run Tessaloom)
# The real program: the product names below the data folder found in any case, an exact
# spelling winning, and the data folder used as it stands.
q2_test(NAME scripting_save_slots_product_names_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_product_names_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 480)
add_dependencies(scripting_save_slots_product_names_run Tessaloom)
# The real program with a player's rights: saves refused for links and folders it cannot read
# tell the player and change nothing; ExistSave and Load agree.
q2_test(NAME scripting_save_slots_refused_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_refused_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 480)
add_dependencies(scripting_save_slots_refused_run Tessaloom)
# The real program with a player's rights: a product name's folder that stands only under another
# case is taken when it is a folder the player can use, else the exact spelling is made.
q2_test(NAME scripting_save_slots_case_twins_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_case_twins_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 900)
add_dependencies(scripting_save_slots_case_twins_run Tessaloom)
# The real program with a player's rights: a save folder broken in place stays the save folder
# and refuses its saves with their reason; only a data folder whose tree cannot be made sends the
# saves to the documents folder, said on stderr.
q2_test(NAME scripting_save_slots_save_folder_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_save_folder_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 600)
add_dependencies(scripting_save_slots_save_folder_run Tessaloom)
# The real program under a limit on file sizes: a save that would pass it is refused and says
# why; the slot before stays whole.
q2_test(NAME scripting_save_slots_file_size_limit_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_file_size_limit_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 300)
add_dependencies(scripting_save_slots_file_size_limit_run Tessaloom)
# The real program with a player's rights: a slot whose cached picture cannot be read is neither
# offered nor loaded; the slot beside it is.
q2_test(NAME scripting_save_slots_damaged_pictures_run
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/save_slots_damaged_pictures_run_test.cpp
    LABELS scripting LIBS q2engine q2testsupport TIMEOUT 480)
add_dependencies(scripting_save_slots_damaged_pictures_run Tessaloom)
