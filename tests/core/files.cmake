# The file layer: paths, file objects, QMSF containers, QMA archives, System.ini settings.
q2_test(NAME core_files_platform SOURCES tests/core/files_platform_test.cpp
    LABELS core LIBS q2platform TIMEOUT 60)
q2_test(NAME core_files_container SOURCES tests/core/files_container_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
q2_test(NAME core_files_archives SOURCES tests/core/files_archives_test.cpp
    LABELS core LIBS q2qma_writer TIMEOUT 60)
q2_test(NAME core_files_object SOURCES tests/core/files_object_test.cpp
    LABELS core LIBS q2qma_writer TIMEOUT 60)
q2_test(NAME core_files_settings SOURCES tests/core/files_settings_test.cpp
    LABELS core LIBS q2engine TIMEOUT 60)
q2_test(NAME core_files_stored_formats SOURCES tests/core/files_stored_formats_test.cpp
    LABELS core LIBS q2formatfixtures q2testsupport TIMEOUT 60)
