// Choice buttons: the state machine stepped by synthetic pointer input (the hit test on the
// usual picture's alpha, the held flag, the foreground window), the groups it shows and hides,
// the cursor shape it asks for, the focus links and the focus moves of the input sweep.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/input_events.h"
#include "core/locks.h"
#include "core/windows.h"
#include "node_input_support.h"
#include "platform/window.h"
#include "scene_support.h"
#include "scenegraph/buttons.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_input.h"
#include "scenegraph/node_process.h"
#include "scenegraph/request_words.h"
#include "scenegraph/timed_actions.h"
#include "scripting/script_context.h"
#include "scripting/script_variable.h"
#include "text/text_object.h"

namespace q2 {
namespace {

constexpr int32_t Key = 11;
// The usual picture: 40x20 at (100, 100), opaque but for the pixel (5, 5).
constexpr int32_t PicX = 100, PicY = 100, PicW = 40, PicH = 20;
constexpr int TransparentX = PicX + 5, TransparentY = PicY + 5;

int g_front = 1;
int front() {
    return g_front;
}

SceneNode* Find(const char* path) {
    return FindNodeByPath(FindTreeFirstNode(Key), path);
}

NodeCreateArgs Args(const char* path, int x, int y) {
    static std::string xs, ys;
    xs = std::to_string(x);
    ys = std::to_string(y);
    return NodeCreateArgs{Key, path, "", "", 0, xs.c_str(), ys.c_str()};
}

// A button b with its four groups; the usual and over groups hold one picture each.
void MakeButton(const std::string& b, int x, int y, bool withOver = true) {
    ASSERT_EQ(CreateNameNode(b.c_str(), "", Key, ""), 1);
    for (const char* g : {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"}) {
        if (!withOver && std::string(g) == "MouseOver")
            continue;
        ASSERT_EQ(CreateNameNode((b + "/" + g).c_str(), "", Key, ""), 1);
    }
    Sprite* usual = CreateBlankSprite(PicW, PicH, 0x00FF00, 255);
    ASSERT_NE(usual, nullptr);
    SetImagePixel(usual->Picture, 5, 5, 0x0000FF00u); // alpha 0
    ASSERT_EQ(CreateSpriteNode(usual, Args((b + "/MouseUsual/pic").c_str(), x, y)), 1);
    if (withOver) {
        ASSERT_EQ(CreateSpriteNode(CreateBlankSprite(PicW, PicH, 0xFF0000, 255),
                                   Args((b + "/MouseOver/pic").c_str(), x, y)),
                  1);
        Find((b + "/MouseOver/pic").c_str())->NodeSlots.RenderSlot = SlotHidden;
    }
}

class ButtonTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override {
        ASSERT_EQ(AddNodeTree(Key), 1);
        g_front = 1;
        SetForegroundCheckForTest(front);
        ClearCurrentButton();
    }
    void TearDown() override {
        SetForegroundCheckForTest(nullptr);
        ClearCurrentButton();
        RemoveNodeTree(Key);
    }
};

struct Input {
    int X, Y;
    ButtonHeldFlag Held;
    int Front;
};
constexpr Input On{PicX + 20, PicY + 10, ButtonNotHeld, 1};
constexpr Input OnHeld{PicX + 20, PicY + 10, ButtonHeldDown, 1};
constexpr Input Off{PicX + 200, PicY + 10, ButtonNotHeld, 1};
constexpr Input OffHeld{PicX + 200, PicY + 10, ButtonHeldDown, 1};
// A press that came since the last step.
constexpr Input OnFresh{PicX + 20, PicY + 10, ButtonFreshPress, 1};
constexpr Input OffFresh{PicX + 200, PicY + 10, ButtonFreshPress, 1};
// Held, or up, with a press that did not go down on the button.
constexpr Input OnHeldElsewhere{PicX + 20, PicY + 10, ButtonHeldElsewhere, 1};
constexpr Input OffHeldElsewhere{PicX + 200, PicY + 10, ButtonHeldElsewhere, 1};
constexpr Input OnUnpressed{PicX + 20, PicY + 10, ButtonUpUnpressed, 1};
constexpr Input Hole{TransparentX, TransparentY, ButtonNotHeld, 1};
constexpr Input Behind{PicX + 20, PicY + 10, ButtonNotHeld, 0};
// The last column and row of the picture, and just past them.
constexpr Input LastPixel{PicX + PicW - 1, PicY + PicH - 1, ButtonNotHeld, 1};
constexpr Input PastRight{PicX + PicW, PicY + 10, ButtonNotHeld, 1};

struct Expect {
    int32_t State;
    int Result;
};

struct Sequence {
    const char* Name;
    std::vector<Input> Inputs;
    std::vector<Expect> After;
};

TEST_F(ButtonTest, StateMachineFollowsTheTransitionTable) {
    const std::vector<Sequence> table = {
        {"enter, press, release over it: chosen",
         {On, OnHeld, On},
         {{ButtonHovered, 0}, {ButtonPressed, 0}, {ButtonClicked, 1}}},
        {"press before any enter does nothing until entered",
         {OnHeld, OnHeld, On, OnHeld, On},
         {{ButtonIdle, 0},
          {ButtonIdle, 0},
          {ButtonHovered, 0},
          {ButtonPressed, 0},
          {ButtonClicked, 1}}},
        {"a fresh press with the pointer's arrival enters and presses at once",
         {OnFresh, On},
         {{ButtonPressed, 0}, {ButtonClicked, 1}}},
        {"a fresh press after leaving presses again",
         {On, Off, OnFresh, On},
         {{ButtonHovered, 0}, {ButtonLeft, 0}, {ButtonPressed, 0}, {ButtonClicked, 1}}},
        {"a fresh press off the button presses nothing",
         {OffFresh, On},
         {{ButtonIdle, 0}, {ButtonHovered, 0}}},
        {"holding on after a fresh press keeps it pressed",
         {OnFresh, OnHeld, OnFresh, On},
         {{ButtonPressed, 0}, {ButtonPressed, 0}, {ButtonPressed, 0}, {ButtonClicked, 1}}},
        {"press, move off, release: leave and reset, never chosen",
         {On, OnHeld, OffHeld, Off, Off},
         {{ButtonHovered, 0},
          {ButtonPressed, 0},
          {ButtonLeft, 0},
          {ButtonIdle, 0},
          {ButtonIdle, 0}}},
        {"a transparent pixel inside the rectangle is not the button",
         {Hole, On, Hole, Hole},
         {{ButtonIdle, 0}, {ButtonHovered, 0}, {ButtonLeft, 0}, {ButtonIdle, 0}}},
        {"the last pixel is inside, one past it outside",
         {LastPixel, PastRight},
         {{ButtonHovered, 0}, {ButtonLeft, 0}}},
        {"losing the foreground makes the button leave",
         {On, Behind, Behind},
         {{ButtonHovered, 0}, {ButtonLeft, 0}, {ButtonIdle, 0}}},
        {"from left a hit enters again",
         {On, Off, On},
         {{ButtonHovered, 0}, {ButtonLeft, 0}, {ButtonHovered, 0}}},
        {"after the click a test off the button leaves",
         {On, OnHeld, On, Off, Off},
         {{ButtonHovered, 0},
          {ButtonPressed, 0},
          {ButtonClicked, 1},
          {ButtonLeft, 0},
          {ButtonIdle, 0}}},
        {"a press that went down elsewhere neither enters, presses nor chooses",
         {OnHeldElsewhere, On, OnHeldElsewhere, OnUnpressed},
         {{ButtonIdle, 0}, {ButtonHovered, 0}, {ButtonHovered, 0}, {ButtonHovered, 0}}},
        {"a pressed button is not chosen when the press let go is not the one that pressed it",
         {On, OnHeld, OnUnpressed, On},
         {{ButtonHovered, 0}, {ButtonPressed, 0}, {ButtonHovered, 0}, {ButtonHovered, 0}}},
        {"held from elsewhere off the button: it leaves",
         {On, OffHeldElsewhere, OffHeldElsewhere},
         {{ButtonHovered, 0}, {ButtonLeft, 0}, {ButtonIdle, 0}}},
    };
    for (const Sequence& s : table) {
        SCOPED_TRACE(s.Name);
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
        ClearCurrentButton();
        MakeButton("b", PicX, PicY);
        SceneNode* b = Find("b");
        ASSERT_NE(b, nullptr);
        for (size_t i = 0; i < s.Inputs.size(); ++i) {
            g_front = s.Inputs[i].Front;
            NodeRequest request{};
            request.PointX = s.Inputs[i].X;
            request.PointY = s.Inputs[i].Y;
            request.Flag = s.Inputs[i].Held;
            EXPECT_EQ(ButtonUpdate(b, &request), s.After[i].Result) << "step " << i;
            EXPECT_EQ(b->ButtonStateBits, s.After[i].State) << "step " << i;
            EXPECT_EQ(request.Callback, &ReturnZero) << "step " << i;
        }
    }
}

TEST_F(ButtonTest, TestButtonReadsTheBlocksCursorAndMarksTheServedNodes) {
    MakeButton("b", PicX, PicY);
    auto* block = new ScriptBlock();
    block->SelectMouseX = On.X;
    block->SelectMouseY = On.Y;
    EXPECT_EQ(TestButton(Key, "b", block, ButtonNotHeld), 0);
    EXPECT_EQ(Find("b")->ButtonStateBits, ButtonHovered);
    EXPECT_EQ(Find("b")->HoverInitialised, 1);
    EXPECT_EQ(Find("b/MouseUsual")->HoverInitialised, 1);
    EXPECT_EQ(Find("b/MouseUsual/pic")->HoverInitialised, 1);
    EXPECT_EQ(Find("b/MouseOver/pic")->HoverInitialised, 0);
    // The select follows a press that went down on b.
    NoteClickPress(PicturePoint{On.X, On.Y});
    block->FollowedPress = MarkPresses().Serial;
    EXPECT_EQ(TestButton(Key, "b", block, ButtonHeldDown), 0);
    NoteClickRelease(PicturePoint{On.X, On.Y});
    EXPECT_EQ(TestButton(Key, "b", block, ButtonNotHeld), 1);
    // Missing button, unknown tree.
    EXPECT_EQ(TestButton(Key, "nothing", block, ButtonNotHeld), 0);
    EXPECT_EQ(TestButton(-1, "b", block, ButtonNotHeld), 0);
    delete block;
}

// A select's press chooses only a button that was shown under the pointer as it went down and
// still shows: not one made there (or made again, or moved there) afterwards, nor one erased
// since, nor one faded out as the press went down. The press is a quick one, let go before the
// select looked, and the pointer rests on the button.
TEST_F(ButtonTest, APressChoosesOnlyAButtonShownWhereItWentDown) {
    enum class Before { Nothing, Made, MadeElsewhere, MadeFadedOut };
    enum class After { Nothing, Made, MadeAgain, Erased, MovedThere };
    struct Case {
        const char* what;
        Before before; // b as the press goes down
        After after;   // what happens to b before the select looks
        bool chosen;
    };
    const Case cases[] = {
        {"b shown", Before::Made, After::Nothing, true},
        {"nothing there, b made there afterwards", Before::Nothing, After::Made, false},
        {"b deleted and made again at its place", Before::Made, After::MadeAgain, false},
        {"b erased since", Before::Made, After::Erased, false},
        {"b elsewhere, moved there afterwards", Before::MadeElsewhere, After::MovedThere, false},
        {"b faded out", Before::MadeFadedOut, After::Nothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
        ClearCurrentButton();
        if (c.before == Before::Made || c.before == Before::MadeFadedOut)
            MakeButton("b", PicX, PicY);
        if (c.before == Before::MadeElsewhere)
            MakeButton("b", PicX + 300, PicY);
        if (c.before == Before::MadeFadedOut)
            Find("b/MouseUsual/pic")->Sprite->Opacity = 0;
        NoteClickPress(PicturePoint{On.X, On.Y});
        const uint32_t press = MarkPresses().Serial;
        NoteClickRelease(PicturePoint{On.X, On.Y});
        switch (c.after) {
        case After::Nothing:
            break;
        case After::Made:
            MakeButton("b", PicX, PicY);
            break;
        case After::MadeAgain:
            ASSERT_EQ(DeleteNodes("b", Key), 1);
            MakeButton("b", PicX, PicY);
            break;
        case After::Erased:
            EraseNode(Find("b/MouseUsual/pic"));
            break;
        case After::MovedThere:
            Find("b/MouseUsual/pic")->Sprite->X = PicX;
            break;
        }
        auto block = std::make_unique<ScriptBlock>();
        block->SelectMouseX = On.X;
        block->SelectMouseY = On.Y;
        block->FollowedPress = press;
        // The look that takes the press, then the look that sees it let go.
        const int first = TestButton(Key, "b", block.get(), ButtonFreshPress);
        const int second = TestButton(Key, "b", block.get(), ButtonNotHeld);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, c.chosen ? 1 : 0);
        EXPECT_EQ(Find("b")->ButtonStateBits, c.chosen ? ButtonClicked : ButtonHovered);
    }
}

// A press let go again before the select looked: the one test that sees it presses the button
// where it went down and lets it go where it came up, so it chooses at once when both hit the
// button, and never when it came up off it or went down where the button was not shown.
TEST_F(ButtonTest, AFreshClickPressesAndLetsGoInOneTest) {
    struct Case {
        const char* what;
        Input down, up;
        bool shownAsItWentDown;
        int chosen;
        int32_t state;
    };
    const Case cases[] = {
        {"down and up on the button", On, On, true, 1, ButtonClicked},
        {"up at another point of the button", On, LastPixel, true, 1, ButtonClicked},
        {"dragged off before it came up", On, Off, true, 0, ButtonLeft},
        {"the button came after it went down", On, On, false, 0, ButtonHovered},
        {"down beside the button, up on it", Off, On, true, 0, ButtonHovered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
        ClearCurrentButton();
        if (c.shownAsItWentDown)
            MakeButton("b", PicX, PicY);
        NoteClickPress(PicturePoint{c.down.X, c.down.Y});
        const uint32_t press = MarkPresses().Serial;
        NoteClickRelease(PicturePoint{c.up.X, c.up.Y});
        if (!c.shownAsItWentDown)
            MakeButton("b", PicX, PicY);
        auto block = std::make_unique<ScriptBlock>();
        block->SelectMouseX = c.down.X;
        block->SelectMouseY = c.down.Y;
        block->FollowedPress = press;
        EXPECT_EQ(TestButton(Key, "b", block.get(), ButtonFreshClick), c.chosen);
        EXPECT_EQ(Find("b")->ButtonStateBits, c.state);
    }
}

// However many things are shown under the press (name nodes with pictures made before the
// button, buttons stacked under it), the press keeps the button it went down on; and once it has
// chosen a case, the buttons beneath the one chosen, pressed by it too, are chosen no more.
TEST_F(ButtonTest, APressChoosesOneButtonHoweverManyThingsLieBeneathIt) {
    struct Case {
        const char* what;
        int pictures; // name nodes each showing a picture under the point, made first
        int buttons;  // buttons stacked at the point, the first one tested first
    };
    const Case cases[] = {
        {"one picture", 1, 1},     {"fifteen pictures", 15, 1}, {"sixteen pictures", 16, 1},
        {"forty pictures", 40, 1}, {"two buttons", 0, 2},       {"twenty buttons", 0, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemoveNodeTree(Key);
        ASSERT_EQ(AddNodeTree(Key), 1);
        ClearCurrentButton();
        for (int i = 0; i < c.pictures; ++i) {
            const std::string name = "n" + std::to_string(i);
            ASSERT_EQ(CreateNameNode(name.c_str(), "", Key, ""), 1);
            ASSERT_EQ(CreateNameNode((name + "/g").c_str(), "", Key, ""), 1);
            ASSERT_EQ(CreateSpriteNode(CreateBlankSprite(800, 600, 0x808080, 255),
                                       Args((name + "/g/pic").c_str(), 0, 0)),
                      1);
        }
        std::vector<std::string> buttons;
        for (int i = 0; i < c.buttons; ++i) {
            buttons.push_back("b" + std::to_string(i));
            MakeButton(buttons.back(), PicX, PicY);
        }
        NoteClickPress(PicturePoint{On.X, On.Y});
        auto block = std::make_unique<ScriptBlock>();
        block->SelectMouseX = On.X;
        block->SelectMouseY = On.Y;
        block->FollowedPress = MarkPresses().Serial;
        // The look that takes the press held presses every button; the one after its release
        // chooses the first.
        for (const std::string& b : buttons)
            EXPECT_EQ(TestButton(Key, b.c_str(), block.get(), ButtonFreshPress), 0) << b;
        NoteClickRelease(PicturePoint{On.X, On.Y});
        EXPECT_EQ(TestButton(Key, buttons[0].c_str(), block.get(), ButtonNotHeld), 1);
        // The case ran; the select starts again and its buttons are tested with the press up.
        block->ChosenByPress = block->FollowedPress;
        for (size_t i = 1; i < buttons.size(); ++i) {
            EXPECT_EQ(TestButton(Key, buttons[i].c_str(), block.get(), ButtonNotHeld), 0)
                << buttons[i] << " chosen by the press that chose " << buttons[0];
            EXPECT_EQ(Find(buttons[i].c_str())->ButtonStateBits, ButtonHovered) << buttons[i];
        }
    }
}

// A new scene (a start, a slot loaded) makes its nodes afresh, some where the old ones stood in
// memory: the presses made on the scene that went count for nothing in it.
TEST_F(ButtonTest, PressesMadeBeforeTheSceneStartedAgainChooseNothing) {
    MakeButton("b", PicX, PicY);
    const PressMark before = MarkPresses();
    NoteClickPress(PicturePoint{On.X, On.Y});
    NoteClickRelease(PicturePoint{On.X, On.Y});
    const uint32_t press = MarkPresses().Serial;
    ASSERT_EQ(PressShowed(press, Find("b"), Find("b")->CreationSequence), 1);
    // The scene that goes takes its nodes along, so the new ones may come where they stood.
    RemoveNodeTree(Key);
    StopScene();
    ASSERT_EQ(StartScene(), 1);
    ASSERT_EQ(AddNodeTree(Key), 1);
    MakeButton("b", PicX, PicY);
    PressMark mark = before;
    Press got[2];
    EXPECT_EQ(NewPresses(&mark, PressClick, got, 2), 0);
    auto block = std::make_unique<ScriptBlock>();
    block->SelectMouseX = On.X;
    block->SelectMouseY = On.Y;
    block->FollowedPress = press;
    EXPECT_EQ(TestButton(Key, "b", block.get(), ButtonFreshPress), 0);
    EXPECT_EQ(TestButton(Key, "b", block.get(), ButtonNotHeld), 0);
    EXPECT_EQ(Find("b")->ButtonStateBits, ButtonHovered);
}

TEST_F(ButtonTest, EnterShowsTheOverLookAndTheHandLeaveResetRestoresTheArrow) {
    MakeButton("b", PicX, PicY);
    SceneNode* b = Find("b");
    SceneNode* over = Find("b/MouseOver/pic");
    NodeRequest request{};
    request.PointX = On.X;
    request.PointY = On.Y;
    ButtonUpdate(b, &request);
    EXPECT_EQ(over->NodeSlots.RenderSlot, &RenderSprite);
    EXPECT_EQ(GetCursorId(), plat::CursorHand);
    EXPECT_EQ(CurrentButton(), b);
    request.PointX = Off.X;
    ButtonUpdate(b, &request); // leave
    EXPECT_EQ(GetCursorId(), plat::CursorArrow);
    EXPECT_EQ(CurrentButton(), b);
    // The leave fades the over look out; the reset hides it once that fade has ended.
    ASSERT_EQ(over->NodeSlots.FadeSlot, &StepFade);
    over->FadeChannel.Running = 1;
    over->FadeChannel.TableIndex = static_cast<uint32_t>(over->FadeChannel.FrameCount) << 16;
    StepFade(over);
    EXPECT_EQ(over->Sprite->Opacity, 0);
    ButtonUpdate(b, &request); // reset: the idle over picture is hidden again
    EXPECT_EQ(over->NodeSlots.RenderSlot, &SlotHidden);
    EXPECT_EQ(CurrentButton(), nullptr);
}

TEST_F(ButtonTest, ResetWhileHeldKeepsTheCurrentButton) {
    MakeButton("b", PicX, PicY);
    SceneNode* b = Find("b");
    for (const Input& in : {On, OffHeld, OffHeld}) {
        NodeRequest request{};
        request.PointX = in.X;
        request.PointY = in.Y;
        request.Flag = in.Held;
        ButtonUpdate(b, &request);
    }
    EXPECT_EQ(b->ButtonStateBits, ButtonIdle);
    EXPECT_EQ(CurrentButton(), b);
}

TEST_F(ButtonTest, ButtonWithoutOverGroupChangesStateButShowsNothing) {
    MakeButton("b", PicX, PicY, false);
    SceneNode* b = Find("b");
    NodeRequest request{};
    request.PointX = On.X;
    request.PointY = On.Y;
    EXPECT_EQ(ButtonUpdate(b, &request), 0);
    EXPECT_EQ(b->ButtonStateBits, ButtonHovered);
    EXPECT_EQ(FindButtonGroup(ButtonGroupOver, b), nullptr);
    EXPECT_EQ(FindButtonGroup(ButtonGroupUsual, b), Find("b/MouseUsual"));
    EXPECT_EQ(FindButtonGroup(ButtonGroupClick, b), Find("b/MouseClick"));
    EXPECT_EQ(FindButtonGroup(ButtonGroupLeave, b), Find("b/MouseLeave"));
    EXPECT_EQ(FindButtonGroup(999, b), nullptr);
}

TEST_F(ButtonTest, ButtonWithoutUsualPictureOnlyLeaves) {
    ASSERT_EQ(CreateNameNode("e", "", Key, ""), 1);
    ASSERT_EQ(CreateNameNode("e/MouseUsual", "", Key, ""), 1);
    SceneNode* e = Find("e");
    e->ButtonStateBits = ButtonHovered;
    NodeRequest request{};
    request.PointX = On.X;
    request.PointY = On.Y;
    ButtonUpdate(e, &request);
    EXPECT_EQ(e->ButtonStateBits, ButtonLeft);
    ButtonUpdate(e, &request);
    EXPECT_EQ(e->ButtonStateBits, ButtonIdle);
    ButtonUpdate(e, &request);
    EXPECT_EQ(e->ButtonStateBits, ButtonIdle);
}

TEST_F(ButtonTest, FocusWordsMatchByTheirWholeWordInAnyCase) {
    MakeButton("a", PicX, PicY);
    MakeButton("b", PicX, PicY + 100);
    struct Row {
        const char* Word;
        int Linked;
        SceneNode* SceneNode::*Link;
    };
    const Row rows[] = {
        {"UP", 1, &SceneNode::FocusUp},
        {"upper", 1, &SceneNode::FocusUp},
        {"Down", 1, &SceneNode::FocusDown},
        {"LEFTWARD", 1, &SceneNode::FocusLeft},
        {"RIGHT", 1, &SceneNode::FocusRight},
        {"RIGH", 0, nullptr},
        {"U", 0, nullptr},
        {"DWN", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Word);
        SceneNode* a = Find("a");
        a->FocusUp = a->FocusDown = a->FocusLeft = a->FocusRight = nullptr;
        EXPECT_EQ(LinkFocusNeighbour(r.Word, Key, "a", "b"), r.Linked);
        for (auto link : {&SceneNode::FocusUp, &SceneNode::FocusDown, &SceneNode::FocusLeft,
                          &SceneNode::FocusRight})
            EXPECT_EQ(a->*link, link == r.Link ? Find("b") : nullptr);
    }
    EXPECT_EQ(LinkFocusNeighbour("UP", Key, "a", "missing"), 0);
    EXPECT_EQ(LinkFocusNeighbour("UP", Key, "missing", "b"), 0);
    EXPECT_EQ(LinkFocusNeighbour("UP", Key, "", "b"), 0);
}

TEST_F(ButtonTest, HoverResetClearsTheShownSceneOnly) {
    MakeButton("a", PicX, PicY);
    Find("a")->HoverInitialised = 1;
    Find("a/MouseUsual/pic")->HoverInitialised = 1;
    EXPECT_EQ(ResetButtonHover(), 1);
    EXPECT_EQ(Find("a")->HoverInitialised, 0);
    EXPECT_EQ(Find("a/MouseUsual/pic")->HoverInitialised, 0);
}

TEST_F(ButtonTest, FocusKeysFollowTheLinksOfTheCurrentButtonsPicture) {
    MakeButton("a", PicX, PicY);
    MakeButton("b", PicX, PicY + 100);
    SceneNode* aPic = Find("a/MouseUsual/pic");
    SceneNode* bPic = Find("b/MouseUsual/pic");
    aPic->FocusDown = bPic;
    aPic->FocusRight = Find("b"); // a group: no picture to go to
    aPic->FocusUp = nullptr;
    NodeRequest request{};
    request.PointX = Off.X;
    request.PointY = Off.Y;
    ButtonUpdate(Find("a"), &request); // serves a's nodes; a is the current button
    ASSERT_EQ(CurrentButton(), Find("a"));
    struct Row {
        int32_t Code;
        int Moved;
    };
    for (const Row& r : {Row{InputUp, 0}, Row{InputRight, 0}, Row{InputTab, 0},
                         Row{InputPageDown, 0}, Row{InputDown, 1}, Row{InputWheelDown, 1}}) {
        SCOPED_TRACE(r.Code);
        EXPECT_EQ(test::SweepInput(r.Code), r.Moved);
    }
    // Not the current button and the cursor elsewhere: no move.
    ClearCurrentButton();
    request = NodeRequest{};
    request.PointX = Off.X;
    request.PointY = Off.Y;
    ButtonUpdate(Find("b"), &request);
    ASSERT_EQ(CurrentButton(), Find("b"));
    SetGameCursorPos(WindowState.GameWindow, Off.X, Off.Y);
    EXPECT_EQ(test::SweepInput(InputDown), 0);
}

TEST_F(ButtonTest, SweepServesOnlyTheTreesOfTheCurrentModeInsideTheWindowLock) {
    MakeButton("a", PicX, PicY);
    MakeButton("b", PicX, PicY + 100);
    SceneNode* aPic = Find("a/MouseUsual/pic");
    aPic->FocusDown = Find("b/MouseUsual/pic");
    NodeRequest request{};
    request.PointX = Off.X;
    request.PointY = Off.Y;
    ButtonUpdate(Find("a"), &request);
    // The UI thread holds the window lock around the sweep; the lock-order check of debug
    // builds aborts when the scene lock is taken in the wrong order.
    AcquireLock(WindowLock);
    SetEngineState(StateSystemScreen);
    EXPECT_EQ(test::SweepInput(InputDown), 0); // the game's tree is not on the system screen's list
    SetEngineState(StateRunning);
    EXPECT_EQ(test::SweepInput(InputDown), 1);
    ReleaseLock(WindowLock);
    // Without a running render thread (no script waits) the sweep does not run at all.
    ASSERT_EQ(IsRenderThreadRunning(), 0);
    EXPECT_EQ(DispatchNodeInput(InputDown), 0);
}

TEST_F(ButtonTest, TextSkipFinishesOnlyFreeRevealingTexts) {
    struct Row {
        const char* Name;
        int32_t WaitState, Finish;
        bool Inline, Stepping;
        int32_t FinishAfter;
    };
    const Row rows[] = {
        {"revealing freely", 0, 0, false, true, 1},
        {"at a click wait", 2, 0, false, true, 0},
        {"already finishing", 0, 1, false, true, 1},
        {"running an inline script", 0, 0, true, true, 0},
        {"not a revealing text", 0, 0, false, false, 0},
    };
    ASSERT_EQ(CreateNameNode("t", "", Key, ""), 1);
    ASSERT_EQ(CreateNameNode("u", "", Key, ""), 1);
    SceneNode* node = Find("t");
    SceneNode* other = Find("u"); // a second text node: the walk goes on past the first
    auto text = std::make_unique<TextObject>();
    auto second = std::make_unique<TextObject>();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Name);
        *text = TextObject{};
        text->CurrentGlyph = 3;
        text->ClickWaitState[3] = r.WaitState;
        text->FinishRequest = r.Finish;
        text->InlineThread = r.Inline ? 77 : plat::kNoHandle;
        *second = TextObject{};
        second->InlineThread = plat::kNoHandle;
        node->TextObject = text.get();
        node->NodeSlots.TextSlot = r.Stepping ? StepText : SlotIdle;
        other->TextObject = second.get();
        other->NodeSlots.TextSlot = StepText;
        NodeRequest request{};
        request.Callback = ApplyTextSkip;
        SweepShownTrees(&request);
        EXPECT_EQ(text->FinishRequest, r.FinishAfter);
        EXPECT_EQ(second->FinishRequest, 1);
        EXPECT_EQ(request.Flag, 1); // the second text was revealing in every row
    }
    node->TextObject = nullptr;
    other->TextObject = nullptr;
}

TEST_F(ButtonTest, AliasesFindNodesByPrefixVariableAndHeadPath) {
    for (const char* path : {"n1", "n2", "n3", "n3/kid", "n3/kid/leaf"})
        ASSERT_EQ(CreateNameNode(path, "", Key, ""), 1);
    std::strcpy(Find("n1")->Alias, "face_b");
    std::strcpy(Find("n2")->Alias, "face_a");
    std::strcpy(Find("n3")->Alias, "hero");
    ASSERT_EQ(SetTextVariable("$who", "hero"), 1);
    struct Row {
        const char* Text;
        const char* Expected; // node path, null for none
    };
    const Row rows[] = {
        {"face*", "n1"},                           // the first in draw order whose alias begins so
        {"face_a", "n2"},       {"face", nullptr}, // whole aliases only without '*'
        {"$who", "n3"},         {"$nobody", nullptr}, {"hero/kid/leaf", "n3/kid/leaf"},
        {"hero/none", nullptr}, {"her/kid", nullptr}, {"", nullptr},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.Text);
        EXPECT_EQ(FindNodeByAlias(r.Text), r.Expected ? Find(r.Expected) : nullptr);
    }
    // A path through an alias.
    EXPECT_EQ(FindNodeByPath(FindTreeFirstNode(Key), "@hero/kid"), Find("n3/kid"));
}

std::vector<std::string> g_words;
int RecordWord(SceneNode* node, const char* word) {
    g_words.push_back(std::string(node->Parent->Name) + ":" + word);
    return 1;
}

TEST_F(ButtonTest, TransitionsSendProcessWordsGroupByGroupAfterTheLooks) {
    MakeButton("b", PicX, PicY);
    NodeProcess fake{}; // never owned by the nodes: their deletion leaves it alone
    for (const char* g : {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"}) {
        const std::string path = std::string("b/") + g + "/proc";
        ASSERT_EQ(CreateNameNode(path.c_str(), "", Key, ""), 1);
        SceneNode* proc = Find(path.c_str());
        proc->NodeProcess = &fake;
        proc->NodeSlots.RequestHandler = RecordWord;
    }
    SceneNode* b = Find("b");
    struct Step {
        Input In;
        std::vector<std::string> Words;
    };
    const std::vector<Step> steps = {
        {On, {"MouseUsual:Open", "MouseOver:Start", "MouseLeave:Open", "MouseClick:Open"}},
        {OnHeld, {"MouseOver:Open", "MouseLeave:Open", "MouseClick:Start"}},
        {On, {"MouseOver:Open", "MouseLeave:Open", "MouseClick:Open"}},
        {Off, {"MouseOver:Open", "MouseLeave:Start", "MouseClick:Open"}},
        {Off, {}}, // the reset only hides
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        g_words.clear();
        NodeRequest request{};
        request.PointX = steps[i].In.X;
        request.PointY = steps[i].In.Y;
        request.Flag = steps[i].In.Held;
        ButtonUpdate(b, &request);
        EXPECT_EQ(g_words, steps[i].Words);
    }
    for (const char* g : {"MouseUsual", "MouseOver", "MouseLeave", "MouseClick"})
        Find((std::string("b/") + g + "/proc").c_str())->NodeProcess = nullptr;
}

TEST_F(ButtonTest, DeletedNeighbourLeavesNoFocusLinkAndNoCurrentButton) {
    MakeButton("a", PicX, PicY);
    MakeButton("b", PicX, PicY + 100);
    SceneNode* aPic = Find("a/MouseUsual/pic");
    aPic->FocusDown = Find("b/MouseUsual/pic");
    aPic->FocusUp = Find("b");
    aPic->FocusLeft = Find("a/MouseOver/pic");
    NodeRequest request{};
    request.PointX = On.X;
    request.PointY = On.Y + 100;
    ButtonUpdate(Find("b"), &request);
    ASSERT_EQ(CurrentButton(), Find("b"));
    ASSERT_EQ(DeleteNode(Find("b"), Key), 1);
    EXPECT_EQ(aPic->FocusDown, nullptr);
    EXPECT_EQ(aPic->FocusUp, nullptr);
    EXPECT_EQ(aPic->FocusLeft, Find("a/MouseOver/pic"));
    EXPECT_EQ(CurrentButton(), nullptr);
    // A key after the deletion has nowhere to go.
    request.PointY = On.Y;
    ButtonUpdate(Find("a"), &request);
    EXPECT_EQ(test::SweepInput(InputDown), 0);
}

TEST_F(ButtonTest, NodeWithoutGrandparentNeverCountsAsTheCurrentButton) {
    // A top-level picture served by a test: its grandparent is none, as is CurrentButton.
    NodeCreateArgs top = Args("top", 300, 300);
    ASSERT_EQ(CreateSpriteNode(CreateBlankSprite(PicW, PicH, 0xFF, 255), top), 1);
    MakeButton("b", PicX, PicY);
    SceneNode* node = Find("top");
    node->HoverInitialised = 1;
    node->FocusDown = Find("b/MouseUsual/pic");
    ClearCurrentButton();
    ASSERT_EQ(CurrentButton(), nullptr);
    EXPECT_EQ(test::SweepInput(InputDown), 0);
}

} // namespace
} // namespace q2
