// The scene restore from node records built by hand, element by element, in the frames layout:
// the header checks, a move resumed halfway, fade and transition re-posts, a text at a click
// wait, focus links, sounds after the relink, a window's transform, replays that fail, LoadText
// while a slot loads, and malformed or truncated records.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/wait_icon_frames.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/node_tree.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/snapshot_stream.h"
#include "scenegraph/timed_actions.h"
#include "scenegraph/transition_channel.h"
#include "scenegraph/view_region.h"
#include "scripting/script_context.h"
#include "scripting/script_loader.h"
#include "scripting/statement_dispatcher.h"
#include "sound/sound_channel.h"
#include "sound/sound_device.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/scenegraph/action_support.h"
#include "tests/scenegraph/restore_support.h"
#include "tests/scenegraph/rule_images.h"
#include "tests/scenegraph/scene_support.h"
#include "tests/scripting/statement_scene.h"
#include "tests/sound/sound_support.h"
#include "tests/support/film_encoder.h"
#include "tests/support/program_runner.h"
#include "tests/text/text_layout_support.h"
#include "text/glyph_cache.h"
#include "text/text_object.h"
#include "text/text_settings.h"
#include "text/wait_icon.h"

namespace q2 {
namespace {

// The tree key that a NodeSpec carries unless a test changes it. SetUp stores the same number in
// the context's SavedId, and that match is how a record finds the context its creator runs in.
// SavedTreeKey + 1 therefore names no context, which one of the failing replays relies on.
constexpr int32_t SavedTreeKey = 77;

// One node record, written from the first byte of its zero-filled slot.
class Rec {
  public:
    // The writer's end pointer is the end of the zero-filled slot, so a field that does not fit is
    // reported by the Put functions instead of running past the vector.
    Rec() : bytes_(NodeSnapshotSize, 0), w_{bytes_.data(), bytes_.data() + bytes_.size()} {}
    // The writer holds raw pointers into bytes_, so a memberwise copy would go on writing into the
    // other record's buffer. The copy gets its own bytes and a writer placed at the same offset in
    // them. Declaring this constructor also turns off the implicit move, so returning a Rec or
    // growing a vector of them comes through here.
    Rec(const Rec& o)
        : bytes_(o.bytes_), w_{bytes_.data() + o.length(), bytes_.data() + bytes_.size()} {}
    Rec& i32(int32_t v) { return put(PutI32(&w_, v)); }
    Rec& u32(uint32_t v) { return put(PutU32(&w_, v)); }
    Rec& u16(uint16_t v) { return put(PutU16(&w_, v)); }
    Rec& u8(uint8_t v) { return put(PutU8(&w_, v)); }
    Rec& dbl(double v) { return put(PutDouble(&w_, v)); }
    // The length passed includes the terminating zero, so an empty string still takes one byte.
    // Text fields are packed: the next field starts right after the zero, whatever its alignment.
    Rec& text(const std::string& s) { return put(PutText(&w_, s.c_str(), s.size() + 1)); }
    Rec& raw(const void* p, size_t n) { return put(RecordPutBytes(&w_, p, n)); }
    // A TransformBlock: 212 bytes.
    Rec& transform(const SpriteTransform& t) {
        // The field order is the layout, so no line here can move. The count and the two sizes
        // take 12 bytes, the sixteen 16-bit values 32 and the six doubles 48; the corners, angles
        // and scales fill the other 120 of the 212 bytes.
        i32(t.CornerCount);
        for (const auto& corner : t.Corners)
            for (double d : corner)
                dbl(d);
        i32(t.Width).i32(t.Height);
        // The four arrays are written one after the other, four values each, not corner by corner.
        // The cast keeps the bit pattern, so a negative coordinate comes back as the same int16_t.
        for (const int16_t* a : {t.U, t.V, t.ScreenX, t.ScreenY})
            for (int k = 0; k < 4; ++k)
                u16(static_cast<uint16_t>(a[k]));
        dbl(t.Reserved0[0]).dbl(t.Reserved0[1]).dbl(t.Depth);
        for (int32_t a : t.Angles)
            i32(a);
        for (int32_t s : t.Scales)
            i32(s);
        return dbl(t.AnchorX).dbl(t.AnchorY).dbl(t.Reserved1);
    }
    // The bytes written so far, not the size of the slot. Copying a record and cutting it to its
    // used part both depend on this.
    size_t length() const { return static_cast<size_t>(w_.Position - bytes_.data()); }
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* data() { return bytes_.data(); }

  private:
    // A failed write marks the test as failed but does not stop it. The reference is returned
    // either way, so a chain of calls runs on to its end.
    Rec& put(int ok) {
        EXPECT_EQ(ok, 1) << "the record slot is full";
        return *this;
    }
    // Must stay declared before w_: members are initialized in declaration order, and the writer
    // takes its pointers from this vector. The vector is never resized after construction, which
    // keeps those pointers valid.
    std::vector<uint8_t> bytes_;
    SnapshotWriter w_;
};

using Block = std::function<void(Rec&)>;

// The fields of one record; a block left empty is written as a 0 presence word, a presence
// override is written in place of the block's word.
struct NodeSpec {
    // The defaults describe a first node of the fixture's context with no blocks and no slots.
    // Tests normally start from SpecOf, which fills in the creator, the name, the place and the
    // slot ids.
    int32_t Key = SavedTreeKey;
    int32_t Identity = 1;
    std::string Creator, Folder, Name, Parent, Alias;
    int32_t Focus[4] = {}; // left, right, up, down
    int32_t Locked = 0, Disused = 0, Hideable = 0, Choice = 0, ZOrder = 0, Reserved = 0,
            Propagate = 0;
    int32_t X = 0, Y = 0, Z = 0, OriginX = 0, OriginY = 0, OriginZ = 0;
    // Indexed by the item number in the record. BuildRecord writes item 3 and items 6 to 22; an
    // entry under another index is ignored.
    Block Blocks[23];
    // 0 means no override. A value of 2 with no block writes the word 2 and nothing after it,
    // which is how the malformed records are made.
    int32_t Presence[23] = {};
    int32_t Slots[3] = {SlotIdNone, SlotIdNone, SlotIdNone};
};

// Writes the fields in the one order the reader expects: key, identity, item 3, the five texts,
// the identity again, focus links, thirteen plain words, items 6 to 22, then the three slot ids.
// There are no tags or offsets between the fields, so one missing or extra field shifts everything
// behind it.
Rec BuildRecord(const NodeSpec& s) {
    Rec r;
    // An override wins over the block's own word but does not suppress the block: with both set,
    // the override is written and the block's fields follow it. Without either, the item is a
    // single 0 word.
    auto item = [&](int k) {
        if (s.Presence[k]) {
            r.i32(s.Presence[k]);
            if (s.Blocks[k])
                s.Blocks[k](r);
        } else if (s.Blocks[k]) {
            r.i32(1);
            s.Blocks[k](r);
        } else {
            r.i32(0);
        }
    };
    r.i32(s.Key).i32(s.Identity);
    item(3);
    r.text(s.Creator).text(s.Folder).text(s.Name).text(s.Parent).text(s.Alias);
    r.i32(s.Identity);
    for (int32_t f : s.Focus)
        r.i32(f);
    for (int32_t v : {s.Locked, s.Disused, s.Hideable, s.Choice, s.ZOrder, s.Reserved, s.Propagate,
                      s.X, s.Y, s.Z, s.OriginX, s.OriginY, s.OriginZ})
        r.i32(v);
    for (int k = 6; k <= 22; ++k)
        item(k);
    for (int32_t id : s.Slots)
        r.i32(id);
    return r;
}

// Lays out a whole frames buffer: the magic, then the marker at byte 4, the total size with the
// header at byte 8 and the record count at byte 12, then the slots back to back. The marker is a
// parameter so that a test can spoil it; the other words always fit the records passed in, and
// tests that need them wrong patch the result.
std::vector<uint8_t> Frames(const std::vector<Rec>& records, uint32_t marker = SaveFileMarker) {
    std::vector<uint8_t> out(SceneSnapshotHeaderSize + records.size() * NodeSnapshotSize, 0);
    std::memcpy(out.data(), "QMSF", 4);
    const uint32_t size = static_cast<uint32_t>(out.size());
    const uint32_t count = static_cast<uint32_t>(records.size());
    std::memcpy(out.data() + 4, &marker, 4);
    std::memcpy(out.data() + 8, &size, 4);
    std::memcpy(out.data() + 12, &count, 4);
    // The whole slot is copied, zero padding included, because the reader steps from one record to
    // the next by NodeSnapshotSize and not by the used length.
    for (size_t k = 0; k < records.size(); ++k)
        std::memcpy(out.data() + SceneSnapshotHeaderSize + k * NodeSnapshotSize, records[k].data(),
                    NodeSnapshotSize);
    return out;
}

// An unturned transform at its natural size: InitSpriteTransform leaves the scales at 1000, which
// is per mille, and the angles at 0. Tests change single fields of it.
SpriteTransform PlainTransform(int32_t w, int32_t h) {
    SpriteTransform t{};
    InitSpriteTransform(w, h, &t);
    return t;
}

// Item 10 for a sprite whose picture came from its creator.
Block SpriteBlock(int32_t x, int32_t y, uint8_t opacity, const SpriteTransform& t,
                  uint32_t blend = BlendNormal) {
    // Captured by value because the block runs later, inside BuildRecord, when the arguments of
    // this call are gone. The same holds for the other block makers.
    return [=](Rec& r) {
        r.i32(1).i32(1).i32(x).i32(y).u8(opacity).u32(blend).transform(t);
        r.i32(1).i32(0); // the node owns the picture; not made at run time
        r.i32(0).i32(0); // shade, tone
    };
}

// The progress words shared by the timed actions. Index holds the table position in its upper 16
// bits, so entry 15 is written as 15 << 16. Frames is the number of entries for the duration,
// taken from ActionFrameCount where a test compares positions.
struct ActionTail {
    uint32_t Index;
    int32_t Step, Duration, Frames;
};

// Opacities are single bytes here, 0 to 255, while the command that the restore posts again takes
// per mille. The saved target can therefore come back one lower, as the fade test shows.
Block FadeBlock(uint8_t start, uint8_t target, ActionTail a) {
    return [=](Rec& r) {
        r.u8(start).u8(target).u32(a.Index).i32(a.Step).i32(a.Duration).i32(a.Frames).text("");
    };
}

// Start and target are written as x, y, z triples with z left at 0, so the moves of these tests
// stay in the plane.
Block MoveBlock(int32_t sx, int32_t sy, int32_t tx, int32_t ty, ActionTail a) {
    return [=](Rec& r) {
        r.i32(sx).i32(sy).i32(0).i32(tx).i32(ty).i32(0);
        r.u32(a.Index).i32(a.Step).i32(a.Duration).i32(a.Frames).text("");
        r.i32(0); // along a line
    };
}

// The ramp scale sits between the step and the duration, unlike in the other actions, so the tail
// is spelled out here. The rule name comes before the closing empty text.
Block TransitionBlock(int32_t start, int32_t end, ActionTail a, double rampScale,
                      const std::string& rule) {
    return [=](Rec& r) {
        r.i32(start)
            .i32(end)
            .u32(a.Index)
            .i32(a.Step)
            .dbl(rampScale)
            .i32(a.Duration)
            .i32(a.Frames)
            .text(rule)
            .text("");
    };
}

// The parts of a text block that tests vary; the defaults are a text that has revealed nothing,
// waits for nothing and runs no inline script.
struct TextFields {
    int32_t ShowIcons = 1;
    int32_t GlyphsSinceWait = 0;
    int32_t CurrentGlyph = 0;
    int32_t ClickGlyph = -1; // the glyph waiting for a click
    int32_t PendingPageClear = -1;
    int32_t InlineThread = -1;
    int32_t InlineBlock = 0;
    int32_t VoicePresence = 0;
    // Written to the record only when VoicePresence is 1. The default is one past the last glyph
    // index, so it names no glyph.
    int32_t VoiceIndex = TextGlyphCapacity;
};

Block TextBlock(TextFields f) {
    return [=](Rec& r) {
        r.i32(0)
            .i32(0)
            .i32(f.ShowIcons)
            .i32(0)
            .i32(f.GlyphsSinceWait)
            .i32(f.CurrentGlyph)
            .i32(f.PendingPageClear)
            .i32(0);
        // The first of three arrays with one word per glyph slot: the click wait states, where 2
        // marks the glyph being waited on. With ClickGlyph at -1 no index matches and all the
        // words are 0. The full capacity is written however short the text is.
        for (int k = 0; k < TextGlyphCapacity; ++k)
            r.i32(k == f.ClickGlyph ? 2 : 0);
        for (int k = 0; k < TextGlyphCapacity; ++k)
            r.i32(0);
        r.i32(0).i32(f.InlineThread).i32(f.InlineBlock);
        r.i32(f.VoicePresence);
        // The index word exists only behind a presence word of 1. Writing it in the other cases
        // would shift the last glyph array by four bytes.
        if (f.VoicePresence == 1)
            r.i32(f.VoiceIndex);
        for (int k = 0; k < TextGlyphCapacity; ++k)
            r.i32(0);
    };
}

// The state byte is followed by the channel's plain values and then by three presence words, one
// each for the volume, pan and frequency fades, in that order.
Block SoundBlock(uint8_t state) {
    return [=](Rec& r) {
        r.u8(state).i32(0).i32(1000).i32(1000).i32(0).i32(0).i32(0);
        r.i32(0).i32(0).i32(0); // no fades
    };
}

class SceneRestore : public test::RestoredScene {
  protected:
    void SetUp() override {
        RestoredScene::SetUp();
        // An ASSERT inside the base SetUp only returns from that function, so the failure has to
        // be checked here before anything uses the half-made fixture. The check after OpenScript
        // has the same reason.
        if (HasFatalFailure())
            return;
        // The chapter gives the tests two things: three text lines matching @line*, and the braces
        // inside line3, which compile to the anonymous block that the inline script test looks
        // for.
        OpenScript("scene-restore", "// fixture\r\nchapter main\r\n{\r\n<PRE talk>\r\n"
                                    "[line1]ABC\r\n[line2]DE\r\n"
                                    "[line3]F{\r\n}\r\n</PRE>\r\n}\r\n");
        if (HasFatalFailure())
            return;
        // Relative names in the replayed creators, such as rule.bmp or se.wav, are looked up from
        // here, and the save path is put below the same folder. Both have to be set before a test
        // runs a creator.
        std::filesystem::current_path(folder_);
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s/save", folder_.c_str());
        context_->SavedId = SavedTreeKey;
        test::WriteSoundAndRule(folder_);
    }
    void ReleaseHeld() override {
        // The wait icon test points this list at an array on its own stack. If an ASSERT ends that
        // test early, its own clean-up is skipped, so the list is dropped and the shown icon taken
        // away here.
        WaitIcons.LineWaitIcons = nullptr;
        ShowWaitIcon(nullptr);
    }
    // A node as its creator makes it, with the slot ids the creator gave it; the
    // node made to learn them is deleted again.
    NodeSpec SpecOf(const std::string& creator, const char* name) {
        NodeSpec s;
        s.Creator = creator;
        s.Name = name;
        // Runs the creator for real rather than assuming its slot ids, so the expected functions
        // stay right when a creator installs others.
        Run(creator);
        SceneNode* node = Node(name);
        EXPECT_NE(node, nullptr) << creator;
        if (node) {
            s.Slots[0] = SlotToId(node->NodeSlots.TextSlot);
            s.Slots[1] = SlotToId(node->NodeSlots.RenderSlot);
            s.Slots[2] = SlotToId(node->NodeSlots.ActivateHook);
            s.X = node->X;
            s.Y = node->Y;
            s.ZOrder = node->ZOrder;
        }
        // Clears the whole scene, not just the node made above. A test must therefore collect all
        // its specs before it makes nodes that are meant to stay, as the focus test does with its
        // loose node.
        DeleteNodes("*", context_->Id);
        return s;
    }
    // The restore alone, without the second pass. Focus links, inline scripts and resumed sounds
    // are not settled yet after this call. The state is Loading only during the call and Running
    // afterwards, whatever it was before, so a test that needs Loading for longer has to set it
    // again.
    int Restore(const std::vector<uint8_t>& frames) {
        Core.EngineState = StateLoading;
        const int result =
            RestoreSceneSnapshot(frames.data(), static_cast<uint32_t>(frames.size()));
        Core.EngineState = StateRunning;
        return result;
    }
    int RestoreAndRelink(const std::vector<uint8_t>& frames) {
        Core.EngineState = StateLoading;
        int result = RestoreSceneSnapshot(frames.data(), static_cast<uint32_t>(frames.size()));
        // The relink runs only when every record was read. The result is 0 when either pass fails,
        // and the state goes back to Running in both cases.
        if (result)
            result = RelinkAfterRestore();
        Core.EngineState = StateRunning;
        return result;
    }
};

const char* const BoxCreator = "CreateColor(\"box\",1,0,0,40,40,#FF0000);";

// Each bad header must be refused as a whole: the result is 0 and the scene stays empty. SpecOf
// has already deleted its node, so a count other than 0 can only come from the restore. A header
// with zero records is valid and returns 1.
TEST_F(SceneRestore, TheHeaderDecidesBeforeAnyNodeIsMade) {
    NodeSpec box = SpecOf(BoxCreator, "box");
    const Rec record = BuildRecord(box);
    std::vector<uint8_t> empty = Frames({});
    EXPECT_EQ(Restore(empty), 1);
    EXPECT_EQ(NodeCount(), 0);

    struct Case {
        const char* what;
        std::vector<uint8_t> frames;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong marker", Frames({record}, 0xF1F25BC4u)});
    std::vector<uint8_t> huge = Frames({record});
    const uint32_t count = 0x00FFFFFFu;
    // Only the count at byte 12 is changed. The size word and the buffer still describe one
    // record, so the reader has to compare the count with the bytes it was really given.
    std::memcpy(huge.data() + 12, &count, 4);
    cases.push_back({"a count whose records do not fit", huge});
    std::vector<uint8_t> short_by_one = Frames({record});
    // The header still states the full size and one record; only the buffer passed in is shorter.
    // The check has to use the caller's length.
    short_by_one.pop_back();
    cases.push_back({"the last record one byte short", short_by_one});
    cases.push_back(
        {"shorter than the header", std::vector<uint8_t>(empty.begin(), empty.begin() + 15)});
    for (const Case& c : cases) {
        EXPECT_EQ(Restore(c.frames), 0) << c.what;
        EXPECT_EQ(NodeCount(), 0) << c.what;
    }
    // The same record under the right header makes its node.
    EXPECT_EQ(Restore(Frames({record})), 1);
    EXPECT_NE(Node("box"), nullptr);
}

TEST_F(SceneRestore, AMoveHalfwayGoesOnFromItsSavedTablePositionTowardItsTarget) {
    NodeSpec box = SpecOf(BoxCreator, "box");
    // The number of table entries for 1000 ms, asked from the engine so that the saved index is
    // halfway at whatever rate it uses.
    const int32_t frames = ActionFrameCount(1000);
    box.X = 200;
    box.Y = 100;
    // The sprite and the node both stand at (200, 100), which is where a line from (0, 0) to (400,
    // 200) is at half its entries. The saved place and the saved index therefore agree.
    box.Blocks[10] = SpriteBlock(200, 100, 255, PlainTransform(40, 40));
    box.Blocks[15] = MoveBlock(0, 0, 400, 200, {uint32_t(frames / 2) << 16, 1, 1000, frames});
    ASSERT_EQ(Restore(Frames({BuildRecord(box)})), 1);
    SceneNode* node = Node("box");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->X, 200);
    EXPECT_EQ(node->Y, 100);
    // A reference into the live node, so the checks after the second setup read the changed
    // channel and not a copy.
    const MoveChannel& c = node->MoveChannel;
    EXPECT_EQ(node->NodeSlots.MoveSlot, StepMove);
    EXPECT_EQ(c.StartX, 0);
    EXPECT_EQ(c.StartY, 0);
    EXPECT_EQ(c.TargetX, 400);
    EXPECT_EQ(c.TargetY, 200);
    EXPECT_EQ(c.TableIndex, uint32_t(frames / 2) << 16);
    EXPECT_EQ(c.SkipNextSetup, 1);
    // A setup arriving before the next step is skipped once.
    NodeRequest again{};
    // The request asks for a move to 0, 0, 0. If it were carried out, TargetX would become 0; the
    // 400 checked below shows that the call returned 1 without touching the channel.
    again.ArgumentTexts[1] = "0";
    again.ArgumentTexts[2] = "0";
    again.ArgumentTexts[3] = "0";
    again.Duration = 1000;
    EXPECT_EQ(SetupMove(node, &again), 1);
    EXPECT_EQ(c.TargetX, 400);
    // Three quarters of the way along the line from the saved start: (300, 150).
    LockScene();
    // The action is stepped by hand at entry frames * 3 / 4, under the scene lock so that nothing
    // else works on the node meanwhile. The tolerances are 2 percent of the travel, 8 of 400 and 4
    // of 200, which leaves room for rounding to whole table entries.
    node->MoveChannel.Running = 1;
    test::StepAt(node, node->MoveChannel, StepMove, uint32_t(frames * 3 / 4));
    UnlockScene();
    EXPECT_NEAR(node->X, 300, 8);
    EXPECT_NEAR(node->Y, 150, 4);
}

TEST_F(SceneRestore, FadeAndTransitionAreSetUpAgainFromTheirSavedValues) {
    NodeSpec under = SpecOf("CreateColor(\"under\",0,0,0,800,600,#000000);", "under");
    NodeSpec box = SpecOf(BoxCreator, "box");
    box.Identity = 2;
    const int32_t frames = ActionFrameCount(1000);
    // A fade from 255 toward 128 a third of the way, at opacity 212.
    box.Blocks[10] = SpriteBlock(0, 0, 212, PlainTransform(40, 40));
    // A third of the way from 255 down to 127 is about 212, the opacity saved in the sprite block.
    // The sprite must keep this value even though setting up the fade starts it from 255.
    box.Blocks[13] = FadeBlock(255, 128, {uint32_t(frames / 3) << 16, 1, 1000, frames});
    // A transition between thresholds 128 and 255 with softness 500 (ramp scale 255 / 500).
    box.Blocks[18] =
        TransitionBlock(128, 255, {uint32_t(5) << 16, 1, 1000, frames}, 255.0 / 500, "rule.bmp");
    ASSERT_EQ(Restore(Frames({BuildRecord(under), BuildRecord(box)})), 1);
    SceneNode* node = Node("box");
    ASSERT_NE(node, nullptr);
    // The opacity is the saved one; the fade starts from 255 toward the text 501 per mille,
    // which the fade's rule (per mille x 0.255, truncated) turns into 127.
    EXPECT_EQ(node->Sprite->Opacity, 212);
    const FadeChannel& f = node->FadeChannel;
    EXPECT_EQ(node->NodeSlots.FadeSlot, StepFade);
    EXPECT_EQ(f.StartOpacity, 255);
    EXPECT_EQ(f.TargetOpacity, 127);
    EXPECT_EQ(f.TableIndex, uint32_t(frames / 3) << 16);
    EXPECT_EQ(f.SkipNextSetup, 1);
    // 128 and 255 go up as 501 and 1000 per mille and come back as 127 and 255.
    const TransitionChannel& t = node->TransitionChannel;
    EXPECT_EQ(node->NodeSlots.TransitionSlot, StepTransition);
    EXPECT_EQ(t.StartThreshold, 127);
    EXPECT_EQ(t.EndThreshold, 255);
    EXPECT_NEAR(t.RampScale, 255.0 / 500, 1e-9);
    EXPECT_STREQ(t.RuleName, "rule.bmp");
    EXPECT_EQ(t.TableIndex, uint32_t(5) << 16);
    EXPECT_EQ(t.SkipNextSetup, 1);
}

// Four actions on one node. Each is saved at a point that matches the sprite: halfway from scale
// 1000 to 2000 is 1500, and halfway from 0 to 90 degrees is 45. Setting the actions up again would
// leave the start values in the transform, so the saved transform has to be put back after them.
TEST_F(SceneRestore, ZoomRotationShakeAndTrailGoOnFromTheirSavedValues) {
    NodeSpec box = SpecOf(BoxCreator, "box");
    const int32_t frames = ActionFrameCount(1000);
    // The sprite stood at scale 1500 and angle 45 when it was saved.
    SpriteTransform now = PlainTransform(40, 40);
    now.Scales[0] = now.Scales[1] = 1500;
    now.Angles[2] = 45;
    box.Blocks[10] = SpriteBlock(0, 0, 255, now);
    box.Blocks[14] = [frames](Rec& r) {
        r.i32(1000).i32(1000).i32(2000).i32(2000);
        r.u32(uint32_t(frames / 2) << 16).i32(1).i32(1000).i32(frames).text("");
    };
    box.Blocks[16] = [frames](Rec& r) {
        r.i32(0).i32(0).i32(0).i32(0).i32(0).i32(90);
        r.u32(uint32_t(frames / 2) << 16).i32(1).i32(1000).i32(frames).text("");
    };
    // The shake has four extra words after its tail. Sign -1 and offsets 3 and 2 are chosen to
    // differ from what a fresh setup produces, so the checks can tell that these words are read
    // over but not kept.
    box.Blocks[17] = [frames](Rec& r) {
        r.i32(10).i32(5).i32(0).i32(0);
        r.u32(uint32_t(7) << 16).i32(1).i32(1000).i32(frames);
        r.i32(-1).i32(3).i32(2).i32(50).text(""); // sign, last offsets, interval
    };
    // Count, opacity and four lags, then always four x, four y and four transforms, although only
    // two copies are in use. The reader has to step over the unused ones to find the next item.
    box.Blocks[19] = [](Rec& r) {
        r.i32(2).i32(500).i32(100).i32(3).i32(4).i32(5);
        for (int32_t x : {11, 12, 0, 0})
            r.i32(x);
        for (int32_t y : {21, 22, 0, 0})
            r.i32(y);
        for (int k = 0; k < 4; ++k)
            r.transform(PlainTransform(40, 40));
    };
    ASSERT_EQ(Restore(Frames({BuildRecord(box)})), 1);
    SceneNode* node = Node("box");
    ASSERT_NE(node, nullptr);
    const SpriteTransform* t = node->Sprite->Transform;
    // The transform is the saved one again after the re-posts.
    EXPECT_EQ(t->Scales[0], 1500);
    EXPECT_EQ(t->Angles[2], 45);
    const ZoomChannel& z = node->ZoomChannel;
    EXPECT_EQ(node->NodeSlots.ZoomSlot, StepZoom);
    EXPECT_EQ(z.StartScaleX, 1000);
    EXPECT_EQ(z.TargetScaleX, 2000);
    EXPECT_EQ(z.TargetScaleY, 2000);
    EXPECT_EQ(z.TableIndex, uint32_t(frames / 2) << 16);
    const RotateChannel& a = node->RotateChannel;
    EXPECT_EQ(node->NodeSlots.RotateSlot, StepRotate);
    EXPECT_EQ(a.StartAngleZ, 0);
    EXPECT_EQ(a.TargetAngleZ, 90);
    EXPECT_EQ(a.TableIndex, uint32_t(frames / 2) << 16);
    const ShakeChannel& k = node->ShakeChannel;
    EXPECT_EQ(node->NodeSlots.ShakeSlot, StepShake);
    EXPECT_EQ(k.StartAmplitudeX, 10);
    EXPECT_EQ(k.StartAmplitudeY, 5);
    EXPECT_EQ(k.EndAmplitudeX, 0);
    EXPECT_EQ(k.IntervalMs, 50);
    EXPECT_EQ(k.TableIndex, uint32_t(7) << 16);
    // The setup computes the sign and offsets anew.
    EXPECT_EQ(k.Sign, 1);
    EXPECT_EQ(k.LastOffsetX, 0);
    const AfterimageTrail& trail = node->AfterimageTrail;
    EXPECT_EQ(trail.TrailActive, 1);
    EXPECT_EQ(trail.CopyCount, 2);
    EXPECT_EQ(trail.CopyOpacity, 500);
    EXPECT_EQ(trail.LagMs, 100);
    EXPECT_EQ(trail.ZoomLag, 5);
    EXPECT_EQ(trail.CopyX[1], 12);
    EXPECT_EQ(trail.CopyY[1], 22);
    ASSERT_NE(trail.CopyTransforms, nullptr);
    EXPECT_EQ(trail.CopyTransforms[1].Width, 40);
    EXPECT_EQ(trail.CopyTransforms[1].Scales[0], 1000);
}

// The glyph on the text's surface: 1 when every inked pixel of it is inked there, 0 when most of
// them are blank (a neighbour's ink may reach into its box), -1 for anything between.
int GlyphOnSurface(const TextObject* t, const Image* surface, int k) {
    // The glyph's own picture is laid over the surface at its sprite's place, and the top byte of
    // a pixel is its alpha. Only pixels inked in the glyph are counted, so the background between
    // the strokes has no say.
    const GlyphSlot& g = t->Glyphs[k];
    const Image* glyph = g.GlyphSprite->Picture;
    int ink = 0, missing = 0;
    for (int y = 0; y < glyph->height; ++y)
        for (int x = 0; x < glyph->width; ++x) {
            if ((ImagePixel(glyph, x, y) >> 24) == 0)
                continue;
            ++ink;
            missing += (ImagePixel(surface, g.GlyphSprite->X + x, g.GlyphSprite->Y + y) >> 24) == 0;
        }
    // A glyph without ink, such as a space, can show nothing either way. It gives -1 and so fails
    // both a check for drawn and a check for blank.
    if (ink == 0)
        return -1;
    // With 100 inked pixels, none missing gives 1, 75 or more missing gives 0, and 1 to 74 missing
    // gives -1. The quarter that may be covered allows for a neighbour's ink inside the box.
    return missing == 0 ? 1 : missing * 4 >= ink * 3 ? 0 : -1;
}

TEST_F(SceneRestore, ATextAtAClickWaitComesBackWithItsGlyphsDrawnAndTheIconShown) {
    // The list ends with a null pointer. The first sprite also borrows a clip rectangle from this
    // stack frame, so neither may be used after the test returns.
    Sprite* icons[2] = {CreateBlankSprite(8, 8, 0x00FF00, 255), nullptr};
    ByteClipRect clip{};
    icons[0]->Clip24 = icons[0]->Clip32 = &clip;
    WaitIcons.LineWaitIcons = icons;
    // Forty letters, a click wait on the forty-first glyph, five more.
    std::string letters;
    for (int k = 0; k < 40; ++k)
        letters += static_cast<char>('A' + k % 26);
    const std::string creator = "CreateText(\"t\",3,0,0,800,100,\"" + letters + "<K>VWXYZ\");";
    NodeSpec spec = SpecOf(creator, "t");
    TextFields f;
    // Glyphs 0 to 39 are the letters before the wait and 40 to 44 are V to Z, so the wait is kept
    // under the index of the glyph that follows the <K>. Forty glyphs are revealed, and index 40
    // is the next one to draw.
    f.CurrentGlyph = 40;
    f.ClickGlyph = 40;
    f.GlyphsSinceWait = 40;
    f.PendingPageClear = 40;
    spec.Blocks[12] = TextBlock(f);
    ASSERT_EQ(Restore(Frames({BuildRecord(spec)})), 1);
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    const TextObject* t = node->TextObject;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->CurrentGlyph, 40);
    EXPECT_EQ(t->ClickWaitState[40], 2);
    // The counters are the saved ones, not what the replay left.
    EXPECT_EQ(t->GlyphsSinceWait, 40);
    EXPECT_EQ(t->PendingPageClear, 40);
    const Image* surface = node->Sprite->Picture;
    // A replayed creator alone draws nothing up to the saved position, so the restore must draw
    // exactly the glyphs below CurrentGlyph: A to the fortieth letter inked, V to Z still blank.
    for (int k = 0; k < 45; ++k)
        EXPECT_EQ(GlyphOnSurface(t, surface, k), k < 40 ? 1 : 0) << "glyph " << k;
    EXPECT_EQ(CurrentWaitIconState()->FrameList, t->WaitIconList[40]);
    EXPECT_NE(CurrentWaitIconState()->FrameList, nullptr);
    // The icon state refers to the frame list, so it lets go of it before the sprite in that list
    // is destroyed.
    ShowWaitIcon(nullptr);
    DestroySprite(&icons[0]);
}

// The text has no voice tag and no block carries the identity 0x7777. Neither is an error: the
// record restores and relinks with 1 and the fields come out as none. The saved thread number 5
// belonged to the saving run and must not be taken for a live handle, hence the -1.
TEST_F(SceneRestore, AVoiceIndexNamingNoTagAndAnInlineBlockWithoutBlockMeanNone) {
    const std::string creator = "CreateText(\"t\",3,0,0,800,100,\"ABCDE\");";
    NodeSpec spec = SpecOf(creator, "t");
    TextFields f;
    f.CurrentGlyph = 2;
    f.VoicePresence = 1;
    f.VoiceIndex = 2048;
    f.InlineThread = 5;
    f.InlineBlock = 0x7777;
    spec.Blocks[12] = TextBlock(f);
    ASSERT_EQ(RestoreAndRelink(Frames({BuildRecord(spec)})), 1);
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->TextObject->CurrentVoice, nullptr);
    EXPECT_EQ(node->TextObject->InlineThread, -1);
    EXPECT_EQ(node->TextObject->InlineBlock, nullptr);
}

TEST_F(SceneRestore, AnInlineScriptRunsAgainOnTheBlockOfItsSavedIdentity) {
    ScriptBlock* inl = nullptr;
    // Walks the context's blocks and keeps the last anonymous one in use. In the fixture's script
    // that is the braces in line3.
    for (ScriptBlock* b = &context_->FirstBlock; b; b = b->NextBlock)
        if (b->InUse && b->Kind == BlockKindAnonymous)
            inl = b;
    ASSERT_NE(inl, nullptr);
    // The script state's restore gives the block its saved identity.
    inl->SavedAddress = 0x4242;
    NodeSpec spec = SpecOf("CreateText(\"t\",3,0,0,800,100,\"ABCDE\");", "t");
    TextFields f;
    f.CurrentGlyph = 2;
    f.InlineThread = 9;
    f.InlineBlock = 0x4242;
    spec.Blocks[12] = TextBlock(f);
    Core.EngineState = StateLoading;
    ASSERT_EQ(Restore(Frames({BuildRecord(spec)})), 1);
    // Restore has just set the state to Running. The relink starts the inline thread, and the test
    // wants to see it held back by the load, so Loading is set again before that.
    Core.EngineState = StateLoading;
    // Between the restore and the relink no thread runs for the text.
    SceneNode* node = Node("t");
    ASSERT_NE(node, nullptr);
    TextObject* t = node->TextObject;
    EXPECT_EQ(t->InlineBlock, nullptr);
    EXPECT_EQ(inl->ProcessThread, plat::kNoHandle);
    ASSERT_EQ(RelinkAfterRestore(), 1);
    EXPECT_EQ(t->InlineBlock, inl);
    ASSERT_NE(t->InlineThread, plat::kNoHandle);
    EXPECT_EQ(inl->ProcessThread, t->InlineThread);
    // The thread waits for the load to end, then runs the block through and ends.
    const plat::Handle thread = t->InlineThread;
    EXPECT_EQ(IsThreadAlive(thread, nullptr), 1);
    SetEngineState(StateRunning);
    EXPECT_TRUE(testsupport::PollUntil([thread] { return IsThreadAlive(thread, nullptr) == 0; }));
}

// The box's creator makes a red picture and the cache file holds a blue one. Blue pixels at both
// corners therefore prove that the picture was read from the file and replaced the one the creator
// made. The name in the record is relative to the save folder.
TEST_F(SceneRestore, APictureMadeAtRunTimeComesBackFromItsCacheFile) {
    NodeSpec box = SpecOf(BoxCreator, "box");
    std::filesystem::create_directories(std::string(Settings.SavePath) + "/images");
    Image* cached = CreateImage(40, 40, 0x0000FF, 255);
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(WriteImageFile((std::string(Settings.SavePath) + "/images/00001234_0003.qmf").c_str(),
                             cached),
              1);
    cached->destroy(&cached);
    box.Blocks[10] = [](Rec& r) {
        r.i32(1).i32(1).i32(0).i32(0).u8(255).u32(BlendNormal).transform(PlainTransform(40, 40));
        r.i32(1).i32(1).u16(0x114).text("images/00001234_0003.qmf").i32(0).i32(0);
    };
    ASSERT_EQ(Restore(Frames({BuildRecord(box)})), 1);
    SceneNode* node = Node("box");
    ASSERT_NE(node, nullptr);
    const Image* picture = node->Sprite->Picture;
    ASSERT_NE(picture, nullptr);
    // The new picture must belong to the node as the replaced one did, since deleting the node is
    // what frees it.
    EXPECT_EQ(picture->owner, node);
    EXPECT_EQ(ImagePixel(picture, 0, 0) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(ImagePixel(picture, 39, 39) & 0xFFFFFF, 0x0000FFu);
    // Deleting the node frees the new picture once (the sanitizer sees a second free).
    DeleteNodes("box", context_->Id);
    EXPECT_EQ(Node("box"), nullptr);
}

// A record can name a neighbour that is restored after it, as a names b here, so the links can
// only be resolved once all nodes exist. That is the work of the relink, which looks up each saved
// identity; one that is not found leaves the link null and does not fail the load.
TEST_F(SceneRestore, FocusNeighboursAreLinkedByIdentityAndAMissingOneIsNone) {
    NodeSpec a = SpecOf("CreateColor(\"a\",1,0,0,10,10,#FF0000);", "a");
    NodeSpec b = SpecOf("CreateColor(\"b\",1,20,0,10,10,#00FF00);", "b");
    a.Identity = 11;
    b.Identity = 22;
    // a: left 99 (a node without a record), right b, up 0, down b. b: left a.
    a.Focus[0] = 99;
    a.Focus[1] = 22;
    a.Focus[2] = 0;
    a.Focus[3] = 22;
    b.Focus[0] = 11;
    // A node of the scene without a record of its own keeps SavedId 0: focus id 0 never finds it.
    Run("CreateColor(\"loose\",1,40,0,10,10,#0000FF);");
    ASSERT_EQ(RestoreAndRelink(Frames({BuildRecord(a), BuildRecord(b)})), 1);
    SceneNode* na = Node("a");
    SceneNode* nb = Node("b");
    ASSERT_NE(na, nullptr);
    ASSERT_NE(nb, nullptr);
    ASSERT_NE(Node("loose"), nullptr);
    EXPECT_EQ(na->SavedId, 11);
    EXPECT_EQ(na->FocusLeft, nullptr);
    EXPECT_EQ(na->FocusRight, nb);
    EXPECT_EQ(na->FocusUp, nullptr);
    EXPECT_EQ(na->FocusDown, nb);
    EXPECT_EQ(nb->FocusLeft, na);
    EXPECT_EQ(nb->FocusRight, nullptr);
}

// The restore first puts the saved state byte into the channel, and the relink then brings the
// sound to life through the player. A paused sound is started and paused again, so it passes
// through Playing; a suspended one ends up playing.
TEST_F(SceneRestore, SoundsComeBackInTheirStatesThroughThePlayer) {
    struct Case {
        uint8_t saved;
        uint8_t after;
        bool playsOnTheWay;
    };
    const Case cases[] = {
        {ChannelPaused, ChannelPaused, true},
        {ChannelSuspended, ChannelPlaying, true},
        {ChannelPlaying, ChannelPlaying, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.saved));
        NodeSpec s = SpecOf("CreateSound(\"snd\", SE, \"se\");", "snd");
        s.Blocks[21] = SoundBlock(c.saved);
        Core.EngineState = StateLoading;
        // The buffer returned by Frames is a temporary that lives until the end of this call, so
        // the restore may read it but the test keeps no pointer into it.
        ASSERT_EQ(RestoreSceneSnapshot(Frames({BuildRecord(s)}).data(),
                                       SceneSnapshotHeaderSize + NodeSnapshotSize),
                  1);
        SceneNode* node = Node("snd");
        ASSERT_NE(node, nullptr);
        SoundChannel* channel = node->SoundChannel;
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->State, c.saved);
        std::atomic<bool> done{false}, started{false}, sawPlaying{false};
        // Playing can last only a moment inside the relink, so a second thread polls for it. It
        // reads done before it looks at the state, which gives one more look after the relink has
        // ended.
        std::thread watcher([&] {
            started = true;
            bool last = false;
            do {
                last = done;
                if (channel->State == ChannelPlaying)
                    sawPlaying = true;
            } while (!last);
        });
        // Without this wait a short relink could be over before the watcher takes its first look.
        while (!started)
            std::this_thread::yield();
        // The result is stored and checked after the join. An ASSERT between starting and joining
        // the thread would return from the test and destroy a joinable std::thread, which ends the
        // process. The join also has to come before DeleteNodes, because the watcher reads the
        // channel.
        const int relinked = RelinkAfterRestore();
        done = true;
        watcher.join();
        Core.EngineState = StateRunning;
        EXPECT_EQ(relinked, 1);
        EXPECT_EQ(sawPlaying.load(), c.playsOnTheWay);
        EXPECT_EQ(channel->State, c.after);
        DeleteNodes("*", context_->Id);
    }
}

// One record is read directly with ReadNodeSnapshot and not relinked, so the channel stays in the
// saved Ready state. The engine state remains Loading until the rows are checked, since the
// positions are compared exactly.
TEST_F(SceneRestore, SoundFadesGoOnFromTheirSavedPositionsInTheirOwnUnits) {
    NodeSpec s = SpecOf("CreateSound(\"snd\", SE, \"se\");", "snd");
    // Volume 400 fading 0 -> 1000 over 1000 ms at entry 9; pan fading -5000 -> 5000 (buffer
    // units) at entry 3; no frequency fade.
    s.Blocks[21] = [](Rec& r) {
        r.u8(ChannelReady).i32(0).i32(400).i32(1000).i32(0).i32(0).i32(0);
        // A fade is a presence word, start, end, duration, step, position and a text. The position
        // has the table entry in its upper 16 bits: 9 << 16 is entry 9. The order is volume, pan,
        // frequency.
        r.i32(1).i32(0).i32(1000).i32(1000).i32(1).i32(9 << 16).text("");
        r.i32(1).i32(-5000).i32(5000).i32(1000).i32(1).i32(3 << 16).text("");
        r.i32(0);
    };
    Core.EngineState = StateLoading;
    ASSERT_EQ(ReadNodeSnapshot(BuildRecord(s).data(), NodeSnapshotSize), 1);
    SceneNode* node = Node("snd");
    ASSERT_NE(node, nullptr);
    SoundChannel* channel = node->SoundChannel;
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->State, ChannelReady);
    EXPECT_EQ(channel->Volume, 400);
    struct Row {
        const char* what;
        const FadeRecord* fade;
        int32_t start, end;
        uint32_t position;
    };
    const Row rows[] = {{"volume", &channel->VolumeFade, 0, 1000, 9u << 16},
                        {"pan", &channel->PanFade, -5000, 5000, 3u << 16}};
    for (const Row& row : rows) {
        EXPECT_NE(row.fade->Thread, plat::kNoHandle) << row.what;
        EXPECT_EQ(row.fade->StartValue, row.start) << row.what;
        EXPECT_EQ(row.fade->EndValue, row.end) << row.what;
        EXPECT_EQ(row.fade->Duration, 1000) << row.what;
        EXPECT_EQ(row.fade->Position, row.position) << row.what;
        ASSERT_GT(row.fade->Count, 0) << row.what;
        // The table spans the saved travel: its last entry is the whole distance.
        EXPECT_NEAR(row.fade->Table[row.fade->Count], std::abs(row.end - row.start), 1.0)
            << row.what;
    }
    EXPECT_EQ(channel->FrequencyFade.Thread, plat::kNoHandle);
    SetEngineState(StateRunning);
}

// The channel record of a node deleted after its sound came back paused with fades running is
// freed with the node (the leak check of the sanitizer build sees any record left).
TEST_F(SceneRestore, ADeletedNodeFreesASoundThatCameBackPausedWithItsFades) {
    NodeSpec s = SpecOf("CreateSound(\"snd\", SE, \"se\");", "snd");
    // The fades last 5000 ms, long enough to be still running when the node is deleted right after
    // the checks. Deletion then has to deal with a paused channel and two live fade threads
    // together.
    s.Blocks[21] = [](Rec& r) {
        r.u8(ChannelPaused).i32(0).i32(400).i32(1000).i32(0).i32(0).i32(0);
        r.i32(1).i32(0).i32(1000).i32(5000).i32(1).i32(9 << 16).text("");
        r.i32(1).i32(-5000).i32(5000).i32(5000).i32(1).i32(3 << 16).text("");
        r.i32(0);
    };
    ASSERT_EQ(RestoreAndRelink(Frames({BuildRecord(s)})), 1);
    SceneNode* node = Node("snd");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->SoundChannel, nullptr);
    EXPECT_EQ(node->SoundChannel->State, ChannelPaused);
    EXPECT_NE(node->SoundChannel->VolumeFade.Thread, plat::kNoHandle);
    EXPECT_NE(node->SoundChannel->PanFade.Thread, plat::kNoHandle);
    EXPECT_EQ(DeleteNodes("snd", context_->Id), 1);
    EXPECT_EQ(Node("snd"), nullptr);
}

// Writer, reader, writer: the scene is saved, made again from its frames buffer and saved
// again; each record of the second save is the first's byte for byte except where it names.
class SceneRoundTrip : public SceneRestore {
  protected:
    std::vector<uint8_t> Save() {
        // Pictures made at run time are written to files below this folder during the save, so it
        // has to exist before the snapshot is built.
        std::filesystem::create_directories(folder_ + "/save/images");
        uint32_t size = 0;
        // The buffer belongs to the caller: it is copied into the vector and released with
        // FreeBlock. If it is null the EXPECT reports it and the vector stays empty. The 7 turns
        // up again as _0007 in the names of the cache files.
        uint8_t* frames = BuildSceneSnapshot(7, &size);
        EXPECT_NE(frames, nullptr);
        std::vector<uint8_t> out(frames, frames + (frames ? size : 0));
        FreeBlock(frames);
        return out;
    }
    // Saves, deletes every node, restores and relinks. The first save.
    std::vector<uint8_t> SaveAndRestore() {
        std::vector<uint8_t> first = Save();
        DeleteNodes("*", context_->Id);
        EXPECT_EQ(NodeCount(), 0);
        // Records written by the engine carry the context's own Id as their tree key, not the 77
        // of the hand-built ones. The SavedId from SetUp would match none of them.
        context_->SavedId = context_->Id;
        EXPECT_EQ(RestoreAndRelink(first), 1);
        return first;
    }
    static uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
        uint32_t v = 0;
        // Copied rather than read through a pointer, because packed texts can leave a word at an
        // odd offset. The caller has to make sure that four bytes remain at that place.
        std::memcpy(&v, b.data() + at, 4);
        return v;
    }
    // The frames buffer with each record's cache names ("images/..." texts) taken out, the names
    // into names. Text fields are packed, so a name one character longer (the tick in it has
    // one digit more) moves the record's later fields one byte on and leaves one byte less of
    // its zero padding: each record's rest ends at its last non-zero byte, marked by a 0xFF.
    static std::vector<uint8_t> WithoutCacheNames(const std::vector<uint8_t>& frames,
                                                  std::vector<std::string>* names) {
        std::vector<uint8_t> out(frames.begin(), frames.begin() + SceneSnapshotHeaderSize);
        const std::string marker = "images/";
        for (size_t r = SceneSnapshotHeaderSize; r + NodeSnapshotSize <= frames.size();
             r += NodeSnapshotSize) {
            const std::string record(frames.begin() + r, frames.begin() + r + NodeSnapshotSize);
            std::string rest;
            size_t from = 0;
            for (size_t at = record.find(marker); at != std::string::npos;
                 at = record.find(marker, at)) {
                // The name is cut out up to its terminator, and the zero itself stays in the rest.
                // The search continues from there, so a record with several names is handled in
                // one pass.
                const size_t end = record.find('\0', at);
                names->push_back(record.substr(at, end - at));
                rest.append(record, from, at - from);
                from = at = end;
            }
            rest.append(record, from, std::string::npos);
            // For a record of nothing but zeros the search gives npos, and npos + 1 is 0, so the
            // whole text is erased and only the marker byte is left of it.
            rest.erase(rest.find_last_not_of('\0') + 1);
            out.insert(out.end(), rest.begin(), rest.end());
            out.push_back(0xFF);
        }
        return out;
    }
    // The byte offsets (inside their records) where the two saves differ.
    static std::vector<size_t> Differences(const std::vector<uint8_t>& a,
                                           const std::vector<uint8_t>& b) {
        std::vector<size_t> out;
        EXPECT_EQ(a.size(), b.size());
        // The header is left out of the comparison, and a difference in length is reported by the
        // EXPECT above. For buffers from WithoutCacheNames the records no longer have the full
        // slot size, so the offsets say little there; what counts is whether the list is empty.
        for (size_t i = SceneSnapshotHeaderSize; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i])
                out.push_back((i - SceneSnapshotHeaderSize) % NodeSnapshotSize);
        return out;
    }
};

TEST_F(SceneRoundTrip, APausedVoiceOfATextAtAClickWaitAndAnEffectComeBackAsTheyWereSaved) {
    Backdrop();
    Run("CreateColor(\"box\", 2, 100, 100, 200, 120, #FF8000);");
    Run("DrawEffect(\"box\", 1000, \"Mosaic\", 0, 1000, NULL);");
    Run("CreateText(\"t\", 3, 0, 400, 800, 100, \"<VOICE SRC=se.wav>ABCDE<K>FGH\");");
    SceneNode* text = Node("t");
    ASSERT_NE(text, nullptr);
    const float speed = Core.TextSpeed.load();
    const int voices = Settings.VoiceEnableAnother;
    Settings.VoiceEnableAnother = 1; // voices of any class play
    Core.TextSpeed = 0.0f;           // the reveal runs up to the click wait at once
    // A frame is run until the wait on glyph 5 is reached, at most eight times, so a reveal that
    // never gets there fails at the checks below and does not hang the test.
    for (int k = 0; k < 8 && text->TextObject->ClickWaitState[5] != 2; ++k)
        Frame();
    Core.TextSpeed = speed;
    ASSERT_EQ(text->TextObject->CurrentGlyph, 5);
    ASSERT_EQ(text->TextObject->ClickWaitState[5], 2);
    ASSERT_NE(text->TextObject->VoiceTags[0], nullptr);
    SoundChannel* voice = text->TextObject->VoiceTags[0]->Voice;
    ASSERT_NE(voice, nullptr);
    ASSERT_EQ(static_cast<int>(voice->State), ChannelPlaying);
    ASSERT_EQ(text->SoundChannel, voice);
    // Paused, its stream reads no further: the read position holds still for the comparison.
    ASSERT_EQ(PauseChannel(voice), 1);
    ASSERT_TRUE(
        testsupport::PollUntil([&] { return plat::AudioBufferIsPlaying(voice->Buffer) == 0; }));
    SceneNode* box = Node("box");
    ASSERT_NE(box, nullptr);
    ASSERT_STREQ(box->EffectName, "Mosaic");
    const uint32_t savedRead = voice->ReadPosition;
    // The position is later searched for by its value in the raw record. A value of 0 would match
    // the padding or any unset word, so the voice must have read something before the save.
    ASSERT_GT(savedRead, 0u);
    const std::vector<uint8_t> first = SaveAndRestore();

    text = Node("t");
    box = Node("box");
    ASSERT_NE(text, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->EffectName, "Mosaic");
    EXPECT_NE(box->EffectState, nullptr);
    EXPECT_EQ(text->TextObject->CurrentGlyph, 5);
    EXPECT_EQ(text->TextObject->ClickWaitState[5], 2);
    ASSERT_NE(text->TextObject->VoiceTags[0], nullptr);
    voice = text->TextObject->VoiceTags[0]->Voice;
    EXPECT_EQ(text->TextObject->CurrentVoice, voice);
    EXPECT_EQ(text->SoundChannel, voice);
    EXPECT_EQ(static_cast<int>(voice->State), ChannelPaused);
    // The voice's read position is the one difference: the restore fills the voice's ring again
    // from the saved read position, so the stream reads one ring further before it plays.
    std::vector<uint8_t> second = Save();
    ASSERT_EQ(WordAt(second, 12), WordAt(first, 12));
    // Records follow the order of the scene: the backdrop, the box, then the text as the third.
    // The search starts behind the bytes of two glyph arrays and moves one byte at a time, because
    // the texts before the sound block leave it at no fixed alignment.
    const size_t textRecord = SceneSnapshotHeaderSize + 2 * size_t{NodeSnapshotSize};
    size_t at = 0;
    for (size_t i = textRecord + 2 * TextGlyphCapacity * 4;
         i + 4 <= textRecord + NodeSnapshotSize && !at; ++i)
        if (WordAt(first, i) == savedRead)
            at = i;
    ASSERT_NE(at, 0u);
    // If the saved position was 40000 and the ring held 8000 bytes, the second save would have
    // 48000. After this exact check the first value is written over it, so that the comparison
    // below has to find no difference at all.
    EXPECT_EQ(WordAt(second, at), savedRead + voice->BufferSize);
    std::memcpy(second.data() + at, &savedRead, 4);
    EXPECT_EQ(Differences(first, second), std::vector<size_t>{});
    Settings.VoiceEnableAnother = voices;
}

TEST_F(SceneRoundTrip, AMaskAndATurningCubeComeBackAsTheyWereSaved) {
    const fixtures::Bytes face = fixtures::MakeSolidPng(32, 32, 0x40A0FF);
    const fixtures::Bytes mask = fixtures::MakeSolidPng(64, 48, 0x808080);
    testsupport::WriteFile(folder_ + "/face.png", std::string(face.begin(), face.end()));
    testsupport::WriteFile(folder_ + "/mask.png", std::string(mask.begin(), mask.end()));
    Backdrop();
    Run("CreateMask(\"m\", 1, 200, 100, \"mask.png\", TRUE);");
    Run("CreateColor(\"m/inner\", 2, 10, 10, 30, 20, #00FF00);");
    Run("CreateCube(\"c\", 3, face.png, face.png, face.png, face.png, face.png, face.png);");
    Run("Rotate(\"c\", 1000, 90, 45, 0, NULL, NULL);");
    ASSERT_NE(Node("m"), nullptr);
    ASSERT_NE(Node("m/inner"), nullptr);
    ASSERT_NE(Node("c"), nullptr);
    ASSERT_NE(Node("c")->CubeObject, nullptr);
    const std::vector<uint8_t> first = SaveAndRestore();
    // The backdrop, the mask, the node inside it and the cube make four records. A node inside
    // another gets a record of its own and is found again under its full path.
    ASSERT_EQ(WordAt(first, 12), 4u);
    SceneNode* m = Node("m");
    SceneNode* c = Node("c");
    ASSERT_NE(m, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_NE(m->MaskBuffer, nullptr);
    EXPECT_NE(Node("m/inner"), nullptr);
    EXPECT_NE(c->CubeObject, nullptr);
    EXPECT_EQ(c->NodeSlots.RotateSlot, StepRotate);
    // The test runs no frame between the two saves, so the turning cube is expected at the same
    // table position in both and no byte may differ.
    EXPECT_EQ(Differences(first, Save()), std::vector<size_t>{});
}

TEST_F(SceneRoundTrip, APausedFilmComesBackAsItWasSaved) {
    testsupport::FilmPlan plan;
    plan.Width = 16;
    plan.Height = 16;
    plan.Frames = 10;
    // The colour depends on the frame as well as on the place, so two frames never look alike at
    // the same point. Frame 1 at x 3, y 2 gives 0x101010 + 0xC + 0x200, which is 0x10121C.
    plan.Pixel = [](int index, int x, int y) {
        return static_cast<uint32_t>(index * 0x101010 + x * 4 + (y << 8));
    };
    ASSERT_TRUE(testsupport::WriteFilm(folder_ + "/ten.mkv", plan));
    Run("CreateMovie(\"f\", 1, 0, 0, TRUE, FALSE, \"ten.mkv\");");
    SceneNode* film = Node("f");
    ASSERT_NE(film, nullptr);
    ASSERT_NE(film->MoviePlayer, nullptr);
    Run("Request(\"f\", Pause);");
    // Taken before the save, so the check after the restore compares with the state that the pause
    // really left.
    const int32_t state = film->MoviePlayer->State;
    const std::vector<uint8_t> first = SaveAndRestore();
    film = Node("f");
    ASSERT_NE(film, nullptr);
    ASSERT_NE(film->MoviePlayer, nullptr);
    EXPECT_EQ(film->MoviePlayer->State, state);
    // The film's frame is a run-time picture: each save writes it to a cache file of its own,
    // whose name carries the tick of that save; the records are otherwise the same.
    const std::vector<uint8_t> second = Save();
    std::vector<std::string> firstNames, secondNames;
    const std::vector<uint8_t> firstRest = WithoutCacheNames(first, &firstNames);
    const std::vector<uint8_t> secondRest = WithoutCacheNames(second, &secondNames);
    ASSERT_EQ(firstNames.size(), 1u);
    ASSERT_EQ(secondNames.size(), 1u);
    for (const std::string& name : {firstNames[0], secondNames[0]}) {
        // The tick in the middle differs from save to save, so only the form of the name can be
        // checked. Each save must also have left its own file, the second one without removing the
        // first.
        EXPECT_TRUE(std::regex_match(name, std::regex("images/0000[0-9]+_0007\\.qmf"))) << name;
        EXPECT_TRUE(std::filesystem::exists(folder_ + "/save/" + name)) << name;
    }
    EXPECT_EQ(Differences(firstRest, secondRest), std::vector<size_t>{});
}

TEST_F(SceneRestore, ACameraTakesItsSavedPlaceAndTurn) {
    NodeSpec k = SpecOf("CreateCamera(\"k\",1,2,300);", "k");
    k.Blocks[6] = [](Rec& r) {
        // The base place, the current place and the three angles, in the order of the record. All
        // nine values differ, so two fields read in the wrong order would show up.
        for (int32_t v : {1, 2, 300, 40, 50, 360, 10, 20, 30})
            r.i32(v);
    };
    ASSERT_EQ(Restore(Frames({BuildRecord(k)})), 1);
    SceneNode* node = Node("k");
    ASSERT_NE(node, nullptr);
    const CameraRecord* c = node->CameraRecord;
    ASSERT_NE(c, nullptr);
    const int32_t got[9] = {c->BaseX, c->BaseY,  c->BaseZ,  c->X,     c->Y,
                            c->Z,     c->AngleX, c->AngleY, c->AngleZ};
    const int32_t want[9] = {1, 2, 300, 40, 50, 360, 10, 20, 30};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(got[i], want[i]) << i;
    EXPECT_EQ(c->Changed, 1);
}

TEST_F(SceneRestore, AWindowKeepsTheZoomAndTurnItWasSavedWithAndAForeignTransformGivesWay) {
    NodeSpec w = SpecOf("CreateWindow(\"w\",1,5,6,70,80,TRUE);", "w");
    // The creator places the window at (5, 6) but the node was saved at (30, 40). The expected
    // bounds follow the node's place, so they tell whether the region was worked out again or just
    // copied from the record.
    w.X = 30;
    w.Y = 40;
    const double pi = 3.141592653589793;
    const double c30 = std::cos(pi / 6), s30 = std::sin(pi / 6);
    struct Case {
        const char* What;
        int32_t TransformWidth, TransformHeight;
        bool Kept;
        // The box the window covers: the turned half-size 35 x 40 picture about its centre
        // (65, 80) when the transform is kept, else the window at its place and size.
        double Left, Top, Width, Height;
    };
    // The 70 x 80 window at scale 500 is 35 x 40, and its centre is (30 + 35, 40 + 40). Turned by
    // 30 degrees it covers 35 * 0.866 + 40 * 0.5, about 50.3, by 35 * 0.5 + 40 * 0.866, about
    // 52.1, so its left edge is near 39.8 and its top near 53.9.
    const double turnedWidth = 35 * c30 + 40 * s30, turnedHeight = 35 * s30 + 40 * c30;
    const Case cases[] = {
        {"the window's own size", 70, 80, true, 65 - turnedWidth / 2, 80 - turnedHeight / 2,
         turnedWidth, turnedHeight},
        {"another size", 140, 160, false, 30, 40, 70, 80},
    };
    for (const Case& c : cases) {
        SpriteTransform zoomed = PlainTransform(c.TransformWidth, c.TransformHeight);
        zoomed.Scales[0] = zoomed.Scales[1] = 500;
        zoomed.Angles[2] = 30;
        w.Blocks[8] = [zoomed](Rec& r) {
            // Six rectangles, all of the creator's place and size. In the last two, x and width
            // are in bytes, at 3 and 4 bytes a pixel: 5 becomes 15 and 20, 70 becomes 210 and 280.
            const int32_t rects[24] = {5, 6, 70, 80, 5,  6, 70,  80, 5,  6, 70,  80,
                                       5, 6, 70, 80, 15, 6, 210, 80, 20, 6, 280, 80};
            for (int32_t v : rects)
                r.i32(v);
            r.transform(zoomed);
        };
        ASSERT_EQ(Restore(Frames({BuildRecord(w)})), 1) << c.What;
        SceneNode* node = Node("w");
        ASSERT_NE(node, nullptr) << c.What;
        ViewRegion* region = node->ViewRegion;
        ASSERT_NE(region, nullptr) << c.What;
        EXPECT_EQ(region->Transform.Width, 70) << c.What;
        EXPECT_EQ(region->Transform.Height, 80) << c.What;
        // A transform whose size is not the window's is dropped as a whole: the scale is 1000 and
        // the angle 0 again, and the bounds are the plain window.
        EXPECT_EQ(region->Transform.Scales[0], c.Kept ? 500 : 1000) << c.What;
        EXPECT_EQ(region->Transform.Angles[2], c.Kept ? 30 : 0) << c.What;
        EXPECT_NEAR(region->Bounds.X, c.Left, 1) << c.What;
        EXPECT_NEAR(region->Bounds.Y, c.Top, 1) << c.What;
        EXPECT_NEAR(region->Bounds.Width, c.Width, 1) << c.What;
        EXPECT_NEAR(region->Bounds.Height, c.Height, 1) << c.What;
        // The clip rectangles follow the bounds, 4 bytes a pixel.
        EXPECT_EQ(region->ClipBytes32.Left, region->Bounds.X * 4) << c.What;
        EXPECT_EQ(region->ClipBytes32.Width, region->Bounds.Width * 4) << c.What;
        DeleteNodes("*", context_->Id);
    }
}

// The failing record stands between two good ones. The restore returns 0 and stops there, so the
// third node is not made, but the first is not taken back either; the test deletes it before the
// next case.
TEST_F(SceneRestore, ARecordWhoseReplayFailsEndsTheRestoreThere) {
    NodeSpec first = SpecOf("CreateColor(\"first\",1,0,0,10,10,#FF0000);", "first");
    NodeSpec third = SpecOf("CreateColor(\"third\",1,0,0,10,10,#0000FF);", "third");
    struct Case {
        const char* what;
        std::string creator;
        std::string name;
        int32_t key;
    };
    const Case cases[] = {
        {"a statement that makes no node", "Wait(10);", "second", SavedTreeKey},
        {"a saving statement", "Save(1);", "second", SavedTreeKey},
        {"a creator that refuses", "CreateTexture(\"second\",1,0,0,\"missing.png\");", "second",
         SavedTreeKey},
        {"a name other than the node's", "CreateColor(\"other\",1,0,0,10,10,#00FF00);", "second",
         SavedTreeKey},
        {"a tree key naming no context", "CreateColor(\"second\",1,0,0,10,10,#00FF00);", "second",
         SavedTreeKey + 1},
    };
    for (const Case& c : cases) {
        // Built without SpecOf, because some of these creators make no node that could be looked
        // up. The slot ids stay at none.
        NodeSpec second;
        second.Creator = c.creator;
        second.Name = c.name;
        second.Key = c.key;
        EXPECT_EQ(Restore(Frames({BuildRecord(first), BuildRecord(second), BuildRecord(third)})), 0)
            << c.what;
        EXPECT_NE(Node("first"), nullptr) << c.what;
        EXPECT_EQ(Node("third"), nullptr) << c.what;
        DeleteNodes("*", context_->Id);
    }
}

// The statements must be refused before they run, not just reported as failed. Move and
// DeleteObject address every node with *, so the node called keep would be moved or gone if one of
// them were carried out.
TEST_F(SceneRestore, ReplayRunsOnlyStatementsThatMakeNodes) {
    const char* refused[] = {"Move(\"*\",100,0,0);", "Wait(1);", "SetVariable(\"#a\",1);",
                             "Save(1);", "DeleteObject(\"*\");"};
    Run("CreateColor(\"keep\",1,0,0,10,10,#FF0000);");
    for (const char* statement : refused) {
        // The replay takes the cursor by address and may advance it, so each statement gets a
        // fresh one.
        const char* cursor = statement;
        EXPECT_EQ(ReplayStatement("", context_, &cursor), 0) << statement;
    }
    EXPECT_NE(Node("keep"), nullptr);
    EXPECT_EQ(NodeCount(), 1);
}

// The pattern @line* matches three lines of the script, and outside a load the statement would
// make a node for each. While a record is being read, RestoringNodeName limits it to that record's
// node, so the scene ends with talk and line2.
TEST_F(SceneRestore, LoadTextWhileASlotLoadsMakesOnlyTheNodeBeingRestored) {
    Run("CreateName(\"talk\");");
    SceneNode* group = Node("talk");
    ASSERT_NE(group, nullptr);
    NodeSpec line;
    line.Creator = "LoadText(\"main\",\"talk\",\"@line*\");";
    line.Folder = "talk";
    line.Name = "line2";
    line.Parent = "talk";
    const Rec record = BuildRecord(line);
    Core.EngineState = StateLoading;
    EXPECT_EQ(ReadNodeSnapshot(record.data(), NodeSnapshotSize), 1);
    EXPECT_STREQ(RestoringNodeName, "line2");
    // Replayed again with the node there, it makes nothing: the record fails.
    EXPECT_EQ(ReadNodeSnapshot(record.data(), NodeSnapshotSize), 0);
    Core.EngineState = StateRunning;
    EXPECT_EQ(Node("talk/line1"), nullptr);
    SceneNode* node = Node("talk/line2");
    ASSERT_NE(node, nullptr);
    ASSERT_NE(node->TextObject, nullptr);
    EXPECT_EQ(node->TextObject->Glyphs[0].Code, 'D');
    EXPECT_EQ(NodeCount(), 2);
}

TEST_F(SceneRestore, MalformedRecordsFailCleanly) {
    const NodeSpec box = SpecOf(BoxCreator, "box");
    const NodeSpec text = SpecOf("CreateText(\"t\",3,0,0,800,100,\"ABC\");", "t");
    struct Case {
        const char* what;
        NodeSpec spec;
        int expected;
    };
    std::vector<Case> cases;
    // Presence word 2 on each of the six blocks the node must have.
    for (int item : {6, 7, 8, 9, 10, 12}) {
        NodeSpec s = box;
        s.Presence[item] = 2;
        cases.push_back({"presence word 2", s, 0});
    }
    {
        // Any other block counts a word of 2 as absent.
        NodeSpec s = box;
        s.Presence[13] = 2;
        cases.push_back({"presence word 2 on the fade", s, 1});
    }
    {
        NodeSpec s = box;
        // Apart from the count the block is complete, with its eight place words and four
        // transforms, so the count is the only thing the reader can object to. The record has room
        // for four copies.
        s.Blocks[19] = [](Rec& r) {
            r.i32(9).i32(500).i32(100).i32(0).i32(0).i32(0);
            for (int k = 0; k < 8; ++k)
                r.i32(0);
            for (int k = 0; k < 4; ++k)
                r.transform(PlainTransform(40, 40));
        };
        cases.push_back({"copy count 9", s, 0});
    }
    for (int32_t opacity : {0, 1001, 0x7fffffff}) {
        NodeSpec s = box;
        s.Blocks[19] = [opacity](Rec& r) {
            r.i32(2).i32(opacity).i32(100).i32(0).i32(0).i32(0);
            for (int k = 0; k < 8; ++k)
                r.i32(0);
            for (int k = 0; k < 4; ++k)
                r.transform(PlainTransform(40, 40));
        };
        cases.push_back({"a copy opacity outside 1..1000", s, 0});
    }
    {
        NodeSpec s = box;
        s.Blocks[6] = [](Rec& r) {
            for (int k = 0; k < 9; ++k)
                r.i32(0);
        };
        cases.push_back({"a camera block on a node without a camera", s, 0});
    }
    {
        NodeSpec s = box;
        s.Blocks[12] = TextBlock({});
        cases.push_back({"a text block on a node without a text", s, 0});
    }
    {
        NodeSpec s = text;
        TextFields f;
        // CurrentGlyph is used as an index and a limit into arrays of TextGlyphCapacity entries,
        // so a value beyond the capacity must be refused before the text is drawn up to it.
        f.CurrentGlyph = TextGlyphCapacity + 1;
        s.Blocks[12] = TextBlock(f);
        cases.push_back({"a current glyph past the glyphs", s, 0});
    }
    // A picture block naming its cache file.
    const auto cached = [&box](const char* name) {
        NodeSpec s = box;
        s.Blocks[10] = [name](Rec& r) {
            r.i32(1).i32(1).i32(0).i32(0).u8(255).u32(BlendNormal);
            r.transform(PlainTransform(40, 40));
            r.i32(1).i32(1).u16(0x114).text(name).i32(0).i32(0);
        };
        return s;
    };
    cases.push_back(
        {"a cache name leaving the images folder", cached("images/../../secret.qmf"), 0});
    cases.push_back({"a cache file that is not there", cached("images/missing.qmf"), 0});
    for (const Case& c : cases) {
        const Rec record = BuildRecord(c.spec);
        Core.EngineState = StateLoading;
        EXPECT_EQ(ReadNodeSnapshot(record.data(), NodeSnapshotSize), c.expected) << c.what;
        Core.EngineState = StateRunning;
        // A record can fail after its creator has already made the node, so the scene is cleared
        // before the next case replays a creator with the same name.
        DeleteNodes("*", context_->Id);
    }

    // An unterminated text: the creator statement runs to the end of the slot.
    Rec unterminated;
    unterminated.i32(SavedTreeKey).i32(1).i32(0);
    // The three words before it take 12 bytes, and the letters fill the slot to its last byte with
    // no zero among them. A reader looking for the terminator has to stop at the end of the slot,
    // and since no statement is complete, no node may be made.
    std::vector<uint8_t> letters(NodeSnapshotSize - unterminated.length(), 'A');
    unterminated.raw(letters.data(), letters.size());
    Core.EngineState = StateLoading;
    EXPECT_EQ(ReadNodeSnapshot(unterminated.data(), NodeSnapshotSize), 0);
    EXPECT_EQ(NodeCount(), 0);
    Core.EngineState = StateRunning;
    DeleteNodes("*", context_->Id);
}

// Takes a record with three blocks and reads each shorter prefix of it. The last field is a slot
// id, so even a cut of one byte leaves a field incomplete, and the result must be 0 wherever the
// cut falls.
TEST_F(SceneRestore, EveryTruncationOfASmallRecordFails) {
    NodeSpec box = SpecOf(BoxCreator, "box");
    box.Blocks[10] = SpriteBlock(10, 10, 200, PlainTransform(40, 40));
    box.Blocks[13] = FadeBlock(200, 10, {0, 1, 500, 30});
    box.Blocks[15] = MoveBlock(10, 10, 100, 100, {0, 1, 500, 30});
    const Rec record = BuildRecord(box);
    // The used length without the zero padding. The cuts are made within it, because a cut inside
    // the padding would remove nothing the reader needs.
    const size_t full = record.length();
    Core.EngineState = StateLoading;
    for (size_t n = 1; n < full; ++n) {
        // A copy of exactly n bytes, so the sanitizer sees any read past them.
        std::vector<uint8_t> cut(record.data(), record.data() + n);
        ASSERT_EQ(ReadNodeSnapshot(cut.data(), static_cast<uint32_t>(n)), 0) << n;
        // A cut behind the creator text can fail with the box already made, and the next round
        // needs its name free again.
        DeleteNodes("*", context_->Id);
    }
    std::vector<uint8_t> whole(record.data(), record.data() + full);
    // The counterpart to the loop: the same bytes at their full used length succeed, so the
    // failures came from the cuts. It also shows that the reader does not insist on a full slot.
    EXPECT_EQ(ReadNodeSnapshot(whole.data(), static_cast<uint32_t>(full)), 1);
    Core.EngineState = StateRunning;
    SceneNode* node = Node("box");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->Sprite->X, 10);
    EXPECT_EQ(node->Sprite->Opacity, 200);
}

} // namespace
} // namespace q2
