q2_test(NAME updater_classes
    SOURCES tests/updater/oc_string_test.cpp tests/updater/oc_archive_test.cpp
            tests/updater/helpers_test.cpp tests/updater/pak_fixture.cpp
            tests/updater/pe_fixture.cpp tests/updater/temp_folder.cpp
    LABELS updater LIBS q2updater q2testsupport
    ENV Q2_MESSAGE_BOXES=stderr)

q2_test(NAME updater_run
    SOURCES tests/updater/updater_run_test.cpp tests/updater/pak_fixture.cpp
            tests/updater/pe_fixture.cpp
    LABELS updater LIBS q2platform q2testsupport q2testxinput ZLIB::ZLIB
    ENV Q2_UPDATER_PROGRAM=$<TARGET_FILE:updater>
    TIMEOUT 180)
add_dependencies(updater_run updater)
