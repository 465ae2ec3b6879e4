# The node commands in the real program, read back from an X server of the test's own.
q2_test(NAME scenegraph_commands_e2e SOURCES tests/scenegraph/commands_e2e_test.cpp
    LABELS scenegraph window LIBS q2picturesupport TIMEOUT 300)
add_dependencies(scenegraph_commands_e2e Tessaloom)
