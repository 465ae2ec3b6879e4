// A save made by one run of the real program is loaded by a fresh run, whose own start script
// only asks for the load: the script goes on after its `Save` with the variables, the function's
// parameters and the call stack (two chapters, a scene, a function, the function's while on
// its third pass) it had, its scene comes back (a moving picture, a message), and the
// previous-choice slot is gone after the load.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/scripting/save_slots_run_support.h"

namespace fs = std::filesystem;

namespace {

using slots_run::RunGame;
using state_run::DebugMessages;

// The chapter main calls the chapter story (a context of its own), which calls the scene, which
// calls the function with a plain and a text parameter; the function saves inside its while on
// the third pass. Every report after the save is a check of state made before it: locals of
// both chapters, the scene and the function, the parameters (handed on to `check`), the scene's
// picture still moving and its message, the loop going on to its end and each caller going on
// after its call.
const char* const kStory = "chapter main\r\n{\r\nbegin:\r\n"
                           "\t$s = 5;\r\n"
                           "\tcall_chapter @->story;\r\n"
                           "\tif ($s == 6) { debugmessage main_goes_on_s6; }\r\n"
                           "\tExit();\r\n}\r\n"
                           "chapter story\r\n{\r\n"
                           "\t$t = \"kept text\";\r\n"
                           "\tcall_scene @->talk;\r\n"
                           "\tif ($t == \"kept text\") { debugmessage story_goes_on; }\r\n}\r\n"
                           "scene talk\r\n{\r\n"
                           "\t$i = 40;\r\n"
                           "\tCreateColor(\"box\", 1, 0, 0, 64, 32, #FF0000);\r\n"
                           "\tMove(\"box\", 600000, 700, 500, NULL, NULL);\r\n"
                           "\tCreateText(\"msg\", 2, 0, 400, 600, 100, \"ABCDE\");\r\n"
                           "\tgreet(7, \"ann\");\r\n"
                           "\tif ($k == 5) { debugmessage scene_goes_on_k5; }\r\n"
                           "\tif (ImageHorizon(\"box\") == 64) { debugmessage box_64_wide; }\r\n"
                           "\tif (RemainTime(\"box\") > 0) { debugmessage box_moving; }\r\n"
                           "\tif (Strlen(\"msg\") == 5) { debugmessage msg_5_glyphs; }\r\n"
                           "\t$s = $s + 1;\r\n}\r\n"
                           "function greet(n, \"who\")\r\n{\r\n"
                           "\t$k = 0;\r\n"
                           "\twhile ($k < 5)\r\n\t{\r\n"
                           "\t\t$k = $k + 1;\r\n"
                           "\t\tif ($k == 3) { Save(9999); debugmessage after_save; }\r\n"
                           "\t\tif ($k == 3) { check(n, who); }\r\n"
                           "\t\tif ($k == 4) { debugmessage pass_4; }\r\n"
                           "\t\tif ($k == 5) { debugmessage pass_5; }\r\n"
                           "\t}\r\n"
                           "\tif ($i == 40) { debugmessage function_ends_i40; }\r\n}\r\n"
                           "function check($pn, $pw)\r\n{\r\n"
                           "\tif ($pn == 7) { debugmessage param_n_7; }\r\n"
                           "\tif ($pw == \"ann\") { debugmessage param_who_ann; }\r\n"
                           "\tif ($s == 5) { debugmessage main_s5; }\r\n"
                           "\tif ($t == \"kept text\") { debugmessage story_t_kept; }\r\n"
                           "\tif ($i == 40) { debugmessage scene_i40; }\r\n"
                           "\tif ($k == 3) { debugmessage third_pass; }\r\n}\r\n";

// The fresh run's own script: nothing of the story, only the load of slot 1.
const char* const kLoader = "chapter main\r\n{\r\nbegin:\r\n"
                            "\t$s = 99;\r\n"
                            "\t$k = 99;\r\n"
                            "\tif (ExistSave(1) == 1) { Load(1); }\r\n"
                            "\tdebugmessage load_refused;\r\n"
                            "\tExit();\r\n}\r\n";

} // namespace

TEST(SaveResumeRun, AFreshRunGoesOnAfterTheSaveWithTheSavedVariablesParametersAndCallStack) {
    testsupport::GameFolder folder = testsupport::MakeGameFolder("save-resume");
    const std::string save = slots_run::SaveFolderOf(folder);
    ASSERT_FALSE(save.empty());

    testsupport::ProgramResult first = RunGame(folder, kStory);
    ASSERT_FALSE(first.timedOut);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<std::string> after = {
        "after_save", "param_n_7",         "param_who_ann",    "main_s5",
        "story_t_kept", "scene_i40",       "third_pass",       "pass_4",
        "pass_5",     "function_ends_i40", "scene_goes_on_k5", "box_64_wide",
        "box_moving", "msg_5_glyphs",      "story_goes_on",    "main_goes_on_s6"};
    ASSERT_EQ(DebugMessages(first.err), after) << first.err;

    // The run saved into the previous-choice slot, which needs no thumbnail (a headless run
    // never opens a system screen, so it has no screen snapshot to make one from). Its files,
    // with a thumbnail, become slot 1; the previous-choice slot stays, and any load removes it.
    const std::string choice = save + "/9999/";
    const std::string slot = save + "/0001/";
    fs::create_directories(slot);
    for (const char* file : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf"}) {
        ASSERT_TRUE(fs::exists(choice + file)) << file;
        fs::copy_file(choice + file, slot + file);
    }
    testsupport::WriteFile(slot + "thum.qmf", "thumbnail");

    testsupport::ProgramResult second = RunGame(folder, kLoader);
    EXPECT_FALSE(second.timedOut);
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_EQ(DebugMessages(second.err), after) << second.err;
    for (const char* file : {"script.qmf", "frames.qmf", "bklg.qmf", "val.qmf"}) {
        EXPECT_FALSE(fs::exists(choice + file)) << file;
        EXPECT_TRUE(fs::exists(slot + file)) << file;
    }
}
