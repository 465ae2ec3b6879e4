// The real Tessaloom program in a window of the test command's X server: a script makes two
// choice buttons from PNG pictures and waits in select; the player's pointer or keys choose
// the second, and the script reports the branch it took.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/graphics/images_fixtures.h"
#include "tests/support/game_folder.h"
#include "tests/support/x_input.h"

namespace {

// Both buttons are 200x80; the first at (300, 150), the second at (300, 350).
constexpr int ButtonW = 200, ButtonH = 80;
constexpr int FirstX = 300, FirstY = 150, SecondX = 300, SecondY = 350;
// How long a try waits for the select to be left before it tries once more.
constexpr int RetryAfterMs = 4000;

const std::string ChoiceScript =
    "chapter main\r\n{\r\n"
    "\tCreateChoice(\"a\");\r\n"
    "\tCreateAnimation(\"a/MouseUsual/pic\", 10, " +
    std::to_string(FirstX) + ", " + std::to_string(FirstY) +
    ", \"button_a.png\");\r\n"
    "\tCreateChoice(\"b\");\r\n"
    "\tCreateAnimation(\"b/MouseUsual/pic\", 10, " +
    std::to_string(SecondX) + ", " + std::to_string(SecondY) +
    ", \"button_b.png\");\r\n"
    "\tSetNextFocus(\"a/MouseUsual/pic\", \"b/MouseUsual/pic\", DOWN);\r\n"
    "\tSetNextFocus(\"b/MouseUsual/pic\", \"a/MouseUsual/pic\", UP);\r\n"
    "\tdebugmessage READY;\r\n"
    "\t$opened = 0;\r\n"
    "\tselect {\r\n"
    "\t\tif ($opened == 0) { $opened = 1; debugmessage OPEN; }\r\n"
    "\t\tcase \"a\": { debugmessage CHOSE_FIRST; }\r\n"
    "\t\tcase \"b\": { debugmessage CHOSE_SECOND; }\r\n"
    "\t}\r\n"
    "\tdebugmessage AFTER_SELECT;\r\n"
    "\twhile (1) { Wait(50); }\r\n"
    "}\r\n";

// A scroll bar from (100, 500) to (700, 500) with a 20x10 knob at its start; the select takes
// the bar's case while the knob is dragged, and the script reports the ends it saw in turn.
const std::string ScrollScript =
    "chapter main\r\n{\r\n"
    "\tCreateScrollbar(\"bar\", 10, 100, 500, 700, 500, 0, HORIZONTAL, \"knob.png\");\r\n"
    "\t$seen = 0;\r\n"
    "\t$opened = 0;\r\n"
    "\tdebugmessage READY;\r\n"
    "\twhile ($seen < 2) {\r\n"
    "\t\tselect {\r\n"
    "\t\t\tif ($opened == 0) { $opened = 1; debugmessage OPEN; }\r\n"
    "\t\t\tcase \"bar\": {\r\n"
    "\t\t\t\t$v = ScrollbarValue(\"bar\");\r\n"
    "\t\t\t\tif ($seen == 1) { if ($v == 0) { $seen = 2; } }\r\n"
    "\t\t\t\tif ($seen == 0) { if ($v == 1) { $seen = 1; debugmessage BAR_AT_END; } }\r\n"
    "\t\t\t\twait 10;\r\n"
    "\t\t\t}\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "\tdebugmessage BAR_AT_START;\r\n"
    "\twhile (1) { Wait(50); }\r\n"
    "}\r\n";

constexpr int KnobW = 20, KnobH = 10;

void WritePicture(const std::string& path, int w, int h, uint8_t red, uint8_t green) {
    fixtures::PngSpec spec;
    spec.width = w;
    spec.height = h;
    spec.colour_type = PNG_COLOR_TYPE_RGBA;
    spec.samples.reserve(static_cast<size_t>(w) * h * 4);
    for (int i = 0; i < w * h; ++i)
        spec.samples.insert(spec.samples.end(), {red, green, 40, 255});
    const fixtures::Bytes bytes = fixtures::MakePng(spec);
    ASSERT_FALSE(bytes.empty());
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void Pause() {
    // Gives the waiting select one pass per input (the pointer's state is read by the test
    // that input wakes).
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
}

class ButtonProgram : public ::testing::Test {
  protected:
    // One connection for the whole suite: a server left without clients between two tests
    // resets itself and may refuse the next connection meanwhile.
    static void SetUpTestSuite() { xinput_ = new testsupport::XInput(); }
    static void TearDownTestSuite() {
        delete xinput_;
        xinput_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest"; }
    // Runs the program on the script until its select is open (it says so from inside), with its
    // window focused.
    void Start(const std::string& script) {
        game_ = testsupport::MakeGameFolder("buttons");
        testsupport::WriteFile(game_.root + "/script/start.txt", "// buttons\r\n" + script);
        WritePicture(game_.root + "/button_a.png", ButtonW, ButtonH, 200, 60);
        WritePicture(game_.root + "/button_b.png", ButtonW, ButtonH, 60, 200);
        WritePicture(game_.root + "/knob.png", KnobW, KnobH, 200, 200);
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(game_, 90000);
        options.environment.push_back("SDL_VIDEODRIVER=x11");
        program_ = std::make_unique<testsupport::RunningProgram>(options);
        ASSERT_TRUE(program_->Started());
        ASSERT_TRUE(program_->WaitForErr("Debug Information: READY", testsupport::AsLongAsItRuns))
            << program_->Report();
        window_ = x_.WaitForProgramWindow(*program_, "Tessaloom", testsupport::AsLongAsItRuns);
        ASSERT_NE(window_, 0u) << program_->Report();
        ASSERT_TRUE(x_.Focus(window_));
        ASSERT_TRUE(program_->WaitForErr("Debug Information: OPEN", testsupport::AsLongAsItRuns))
            << program_->Report();
    }
    void TearDown() override {
        if (program_)
            program_->Kill();
    }
    // Tries the choice up to three times (an input that lands while the select is between
    // passes is read by the next one), the last waited for as long as the program runs; true
    // once the script left the select.
    template <typename Choose> bool ChooseWith(Choose choose) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            choose();
            if (program_->WaitForErr("Debug Information: AFTER_SELECT",
                                     testsupport::TryWaitMs(attempt, 3, RetryAfterMs)))
                return true;
        }
        return false;
    }
    void ExpectSecondChosen() {
        const std::string& err = program_->ErrSoFar();
        EXPECT_NE(err.find("Debug Information: CHOSE_SECOND"), std::string::npos) << err;
        EXPECT_EQ(err.find("Debug Information: CHOSE_FIRST"), std::string::npos) << err;
    }

    static testsupport::XInput* xinput_;
    testsupport::XInput& x_ = *xinput_;
    testsupport::GameFolder game_;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
};

testsupport::XInput* ButtonProgram::xinput_ = nullptr;

TEST_F(ButtonProgram, PointerClickOnTheSecondButtonTakesItsCase) {
    ASSERT_NO_FATAL_FAILURE(Start(ChoiceScript));
    // Crossing the first button on the way changes nothing.
    ASSERT_TRUE(x_.MoveTo(window_, FirstX + 100, FirstY + 40));
    Pause();
    ASSERT_TRUE(ChooseWith([&] {
        x_.MoveTo(window_, SecondX + 100, SecondY + 40);
        Pause();
        x_.Press(1);
        Pause();
        x_.Release(1);
    })) << program_->Report();
    ExpectSecondChosen();
}

// The pointer arrives, presses and lets go faster than the select looks: the press came before the
// button saw the pointer, and the release before the select saw the press. One try, no retry.
TEST_F(ButtonProgram, QuickClickAsThePointerArrivesTakesTheCaseAtTheFirstTry) {
    ASSERT_NO_FATAL_FAILURE(Start(ChoiceScript));
    ASSERT_TRUE(x_.MoveTo(window_, FirstX + 100, FirstY + 40));
    Pause();
    x_.MoveTo(window_, SecondX + 100, SecondY + 40);
    x_.Press(1);
    x_.Release(1);
    EXPECT_TRUE(
        program_->WaitForErr("Debug Information: AFTER_SELECT", testsupport::AsLongAsItRuns))
        << program_->Report();
    ExpectSecondChosen();
}

TEST_F(ButtonProgram, DownArrowAndEnterTakeTheSecondButtonsCase) {
    ASSERT_NO_FATAL_FAILURE(Start(ChoiceScript));
    ASSERT_TRUE(x_.MoveTo(window_, FirstX + 100, FirstY + 40));
    Pause();
    bool moved = false;
    ASSERT_TRUE(ChooseWith([&] {
        if (!moved) {
            x_.TapKey("Down");
            moved = true;
            Pause();
        }
        x_.Key("Return", true);
        Pause();
        x_.Key("Return", false);
    })) << program_->Report();
    ExpectSecondChosen();
}

TEST_F(ButtonProgram, DraggingTheKnobPastEachEndGivesScrollbarValuesOneAndZero) {
    ASSERT_NO_FATAL_FAILURE(Start(ScrollScript));
    ASSERT_TRUE(x_.MoveTo(window_, 105, 505));
    Pause();
    ASSERT_TRUE(x_.Press(1));
    Pause();
    // Along the track and past its far end, a step at a time.
    for (int x = 150; x <= 780; x += 90) {
        ASSERT_TRUE(x_.MoveTo(window_, x, 505));
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_TRUE(program_->WaitForErr("Debug Information: BAR_AT_END", testsupport::AsLongAsItRuns))
        << program_->Report();
    for (int x = 700; x >= 40; x -= 110) {
        ASSERT_TRUE(x_.MoveTo(window_, x, 530)); // a drag no longer needs the knob's rows
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_TRUE(
        program_->WaitForErr("Debug Information: BAR_AT_START", testsupport::AsLongAsItRuns))
        << program_->Report();
    x_.Release(1);
}

} // namespace
