// A new game of the demo starts with an empty backlog and no choice to go back to (slot 9999, which
// each game of the test keeps as it starts): the demo's title (its start script) and its
// menu run for real, in a window of the test program's X server with clicks through XTest, over a
// story of the test's own that writes one line into the backlog and saves. The first game ends and
// goes back to the title, as the demo's ending does; はじめから then starts a second game, which
// saves into slot 1 and is left through the menu's タイトルへ; はじめから starts a third game,
// which saves into slot 2. Each slot's backlog holds its own game's line and nothing of the games
// before.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "core/file_object.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"
#include "tests/support/x_readback.h"
#include "tests/support/x_screen.h"

namespace {

// The story's line in the backlog: its characters and the line end.
constexpr char StoryLine[] = "a line of this game";

const std::string Story =
    std::string("// one line per game, a game counted in a global\r\n") +
    "scene Main\r\n{\r\nbegin:\r\n"
    "\t#probe_games = #probe_games + 1;\r\n"
    "\t$probe_kept = ExistSave(9999);\r\n"
    "\tif ($probe_kept) {\r\n\t\tdebugmessage CHOICE_OF_A_GAME_BEFORE;\r\n\t}\r\n"
    "\tSave(9999);\r\n"
    "\tCreateColor(\"probe_bg\", 0, 0, 0, 800, 600, #ffffff);\r\n"
    "\tSetBacklog(\"" +
    StoryLine +
    "\", NULL, NULL);\r\n"
    "\tif (#probe_games == 1) {\r\n"
    "\t\tdebugmessage GAME_ONE;\r\n"
    "\t}\r\n"
    "\tif (#probe_games == 2) {\r\n"
    "\t\tSave(1);\r\n"
    "\t\tdebugmessage GAME_TWO;\r\n"
    // A dot its frames bring in once the key wait stands: the menu opens only while it does.
    "\t\tCreateColor(\"probe_dot\", 10, 10, 560, 30, 30, #000000);\r\n"
    "\t\tFade(\"probe_dot\", 0, 0, NULL, NULL);\r\n"
    "\t\tFade(\"probe_dot\", 600, 1000, NULL, NULL);\r\n"
    "\t\twhile (1) {\r\n\t\t\tWaitKey();\r\n\t\t}\r\n"
    "\t}\r\n"
    "\tif (#probe_games == 3) {\r\n"
    "\t\tSave(2);\r\n"
    "\t\tdebugmessage GAME_THREE;\r\n"
    "\t\tExit();\r\n"
    "\t}\r\n"
    "}\r\n";

// What a slot's backlog record holds: its line count and its codes.
struct SavedBacklog {
    bool read = false;
    uint32_t lines = 0;
    uint32_t codes = 0;
};

SavedBacklog ReadSavedBacklog(const std::string& path) {
    SavedBacklog saved;
    const std::string container = testsupport::ReadFile(path);
    char* content = nullptr;
    uint32_t length = 0;
    if (!q2::UnpackBuffer(&length, container.data(), static_cast<uint32_t>(container.size()),
                          q2::FileNameKey("bklg.qmf"), &content))
        return saved;
    // Magic, marker, record length, column and line count, then the 16-bit codes.
    if (length >= 20) {
        saved.read = true;
        const auto* bytes = reinterpret_cast<const unsigned char*>(content);
        saved.lines =
            bytes[16] | bytes[17] << 8 | bytes[18] << 16 | static_cast<uint32_t>(bytes[19]) << 24;
        saved.codes = (length - 20) / 2;
    }
    q2::FreeBlock(content);
    return saved;
}

class DemoTitle {
  public:
    DemoTitle(testsupport::XInput& x, unsigned long window, testsupport::RunningProgram& program)
        : x_(x), window_(window), program_(program) {}

    bool Read(testsupport::Picture& p) { return x_.ReadWindow(window_, p); }

    // Waits until the screen shows what the test looks for, reading it every 100 ms, for as long
    // as the program runs.
    template <typename Shows> bool WaitFor(Shows shows) {
        return program_.WaitUntil(
            [&] {
                testsupport::Picture p;
                return Read(p) && shows(p);
            },
            testsupport::AsLongAsItRuns, 100);
    }

    // Moves onto the demo's button at (x, y), waits for its hover look (its select is looking at
    // the pointer; a screen still coming is given up to 20 s), then clicks it once.
    void ClickButton(int x, int y) {
        x_.Focus(window_);
        x_.MoveTo(window_, x - 4, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.MoveTo(window_, x, y);
        for (int i = 0; i < 200; ++i) {
            testsupport::Picture p;
            if (Read(p) && testsupport::ShowsButtonHover(p, x, y))
                break;
            // A button that came after the last move looks at the pointer when it next moves.
            if (i % 5 == 4) {
                x_.MoveTo(window_, x - 2, y);
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                x_.MoveTo(window_, x, y);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        x_.Press(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        x_.Release(1);
    }

    // はじめから on the title, clicked once the title shows (its dark blue sky, where the screens
    // before it show the story's white, the menu's grey or black): a click that is lost fails the
    // test (it meets the test's time limit).
    bool StartGame(testsupport::RunningProgram& program, const char* marker) {
        if (!WaitFor([](const testsupport::Picture& p) {
                const uint32_t c = p.At(20, 20);
                return (c & 0xFF) > (c >> 16 & 0xFF) + 30 && (c >> 16 & 0xFF) < 60;
            }))
            return false;
        ClickButton(200, 324);
        return program.WaitForErr(std::string("Debug Information: ") + marker,
                                  testsupport::AsLongAsItRuns);
    }

    void Key(const char* name) {
        x_.Focus(window_);
        x_.TapKey(name);
    }

  private:
    testsupport::XInput& x_;
    unsigned long window_;
    testsupport::RunningProgram& program_;
};

int Grey(const testsupport::Picture& p, int x, int y) {
    return static_cast<int>(p.At(x, y) >> 16 & 0xFF);
}

TEST(DemoNewGame, StartsWithAnEmptyBacklogAndNoKeptChoiceAfterTheEndingAndTheMenusBackToTitle) {
    testsupport::XInput x;
    ASSERT_TRUE(x.Ready()) << "needs an X server with XTest";
    testsupport::GameFolder game = testsupport::MakeGameFolder("demo-new-game");
    testsupport::WriteFile(game.root + "/script/story.txt", Story);
    testsupport::RunningProgram program(testsupport::WindowedProgramOptions(game, 200000));
    ASSERT_TRUE(program.Started());
    testsupport::XScreen screen;
    unsigned long window = 0;
    program.WaitUntil([&] { return (window = screen.TopmostOf(program.Pid())) != 0; },
                      testsupport::AsLongAsItRuns, 100);
    ASSERT_NE(window, 0u) << program.Report();
    DemoTitle title(x, window, program);

    // The first game ends at once: back to the title, as after the demo's ending.
    ASSERT_TRUE(title.StartGame(program, "GAME_ONE")) << program.Report();
    // The second game saves, then waits; the menu's タイトルへ, answered はい, leaves it.
    ASSERT_TRUE(title.StartGame(program, "GAME_TWO")) << program.Report();
    ASSERT_TRUE(title.WaitFor([](const testsupport::Picture& p) { return Grey(p, 25, 575) < 60; }))
        << "the second game never waited for a key";
    title.Key("m");
    // The menu's shade over the story's white.
    ASSERT_TRUE(title.WaitFor([](const testsupport::Picture& p) {
        return Grey(p, 100, 100) > 40 && Grey(p, 100, 100) < 150;
    })) << "no menu";
    title.ClickButton(400, 374); // タイトルへ
    // The question's dark blue box.
    ASSERT_TRUE(title.WaitFor([](const testsupport::Picture& p) {
        const uint32_t c = p.At(200, 200);
        return (c & 0xFF) > (c >> 16 & 0xFF) + 20 && (c >> 16 & 0xFF) < 60;
    })) << "タイトルへ asked nothing";
    title.ClickButton(400, 304); // はい
    // The third game saves and ends the program.
    ASSERT_TRUE(title.StartGame(program, "GAME_THREE")) << program.Report();
    const testsupport::ProgramResult result = program.Wait(testsupport::AsLongAsItRuns);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err.find("CHOICE_OF_A_GAME_BEFORE"), std::string::npos)
        << "a new game could go back to a choice of a game played before";

    const std::filesystem::path save =
        std::filesystem::path(game.data) / "Tessaloom Works" / "Tessaloom" / "1.0";
    const uint32_t lineCodes = sizeof StoryLine - 1 + 1;
    struct Slot {
        const char* Folder;
        const char* Came;
    };
    for (const Slot& slot : {Slot{"0001", "after the first game's ending"},
                             Slot{"0002", "after the menu's タイトルへ"}}) {
        SCOPED_TRACE(slot.Came);
        const SavedBacklog saved = ReadSavedBacklog((save / slot.Folder / "bklg.qmf").string());
        ASSERT_TRUE(saved.read) << "no backlog saved in slot " << slot.Folder;
        EXPECT_EQ(saved.lines, 1u) << "the backlog holds lines of a game played before";
        EXPECT_EQ(saved.codes, lineCodes);
    }
}

} // namespace
