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
constexpr int AnswerLimitMs = 4000;

const std::string StartScript =
    "chapter main\r\n{\r\n"
    "\tCreateChoice(\"a\");\r\n"
    "\tCreateAnimation(\"a/MouseUsual/pic\", 10, " + std::to_string(FirstX) + ", " +
    std::to_string(FirstY) + ", \"button_a.png\");\r\n"
    "\tCreateChoice(\"b\");\r\n"
    "\tCreateAnimation(\"b/MouseUsual/pic\", 10, " + std::to_string(SecondX) + ", " +
    std::to_string(SecondY) + ", \"button_b.png\");\r\n"
    "\tSetNextFocus(\"a/MouseUsual/pic\", \"b/MouseUsual/pic\", DOWN);\r\n"
    "\tSetNextFocus(\"b/MouseUsual/pic\", \"a/MouseUsual/pic\", UP);\r\n"
    "\tdebugmessage READY;\r\n"
    "\tselect {\r\n"
    "\t\tcase \"a\": { debugmessage CHOSE_FIRST; }\r\n"
    "\t\tcase \"b\": { debugmessage CHOSE_SECOND; }\r\n"
    "\t}\r\n"
    "\tdebugmessage AFTER_SELECT;\r\n"
    "\twhile (1) { Wait(50); }\r\n"
    "}\r\n";

void WritePicture(const std::string& path, uint8_t red, uint8_t green) {
    fixtures::PngSpec spec;
    spec.width = ButtonW;
    spec.height = ButtonH;
    spec.colour_type = PNG_COLOR_TYPE_RGBA;
    spec.samples.reserve(static_cast<size_t>(ButtonW) * ButtonH * 4);
    for (int i = 0; i < ButtonW * ButtonH; ++i)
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
    void SetUp() override {
        ASSERT_TRUE(x_.Ready()) << "needs an X server with XTest";
        game_ = testsupport::MakeGameFolder("buttons");
        testsupport::WriteFile(game_.root + "/script/start.txt", "// buttons\r\n" + StartScript);
        WritePicture(game_.root + "/button_a.png", 200, 60);
        WritePicture(game_.root + "/button_b.png", 60, 200);
        testsupport::ProgramOptions options = testsupport::GameProgramOptions(game_, 90000);
        options.environment.push_back("SDL_VIDEODRIVER=x11");
        program_ = std::make_unique<testsupport::RunningProgram>(options);
        ASSERT_TRUE(program_->Started());
        ASSERT_TRUE(program_->WaitForErr("Debug Information: READY", 30000))
            << program_->ErrSoFar();
        window_ = x_.FindWindow(program_->Pid(), "Tessaloom", 10000);
        ASSERT_NE(window_, 0u);
        ASSERT_TRUE(x_.Focus(window_));
    }
    void TearDown() override {
        if (program_)
            program_->Kill();
    }
    // Tries the choice up to three times (an input that lands while the select is between
    // passes is read by the next one); true once the script left the select.
    template <typename Choose> bool ChooseWith(Choose choose) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            choose();
            if (program_->WaitForErr("Debug Information: AFTER_SELECT", AnswerLimitMs))
                return true;
        }
        return false;
    }
    void ExpectSecondChosen() {
        const std::string& err = program_->ErrSoFar();
        EXPECT_NE(err.find("Debug Information: CHOSE_SECOND"), std::string::npos) << err;
        EXPECT_EQ(err.find("Debug Information: CHOSE_FIRST"), std::string::npos) << err;
    }

    testsupport::XInput x_;
    testsupport::GameFolder game_;
    std::unique_ptr<testsupport::RunningProgram> program_;
    unsigned long window_ = 0;
};

TEST_F(ButtonProgram, PointerClickOnTheSecondButtonTakesItsCase) {
    // Crossing the first button on the way changes nothing.
    ASSERT_TRUE(x_.MoveTo(window_, FirstX + 100, FirstY + 40));
    Pause();
    ASSERT_TRUE(ChooseWith([&] {
        x_.MoveTo(window_, SecondX + 100, SecondY + 40);
        Pause();
        x_.Press(1);
        Pause();
        x_.Release(1);
    })) << program_->ErrSoFar();
    ExpectSecondChosen();
}

TEST_F(ButtonProgram, DownArrowAndEnterTakeTheSecondButtonsCase) {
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
    })) << program_->ErrSoFar();
    ExpectSecondChosen();
}

} // namespace
