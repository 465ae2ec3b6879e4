// Effect names, the creator contract, the timing and the saved records of the eased effects.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/path_points.h"
#include "tests/graphics/effects_support.h"

namespace q2 {
namespace {

using test::EffectHooksForTests;
using test::EffectRequest;
using test::GivePicture;
using test::RunFrames;
using test::TestNode;

// Fixture for the tests that start, step, save or load effects. gtest builds a new object of it
// for each test, so the hooks are constructed before the test body and destroyed after it. The
// name matching test does without it, because it only looks at text.
class Effects : public ::testing::Test {
  protected:
    EffectHooksForTests hooks;
};

// A name counts only when the text right after it is the end of the string, a tab or a blank.
// "SuperWave x" therefore matches, "SuperWaves" runs on with a letter, and in "Mosaic\n" the
// newline is not one of the accepted ends. A shortened name such as "Spli" is no match either.
TEST(EffectNames, MatchExactCaseFollowedByTheEndATabOrABlank) {
    struct Case {
        const char* text;
        const char* expected; // null: no effect
    };
    const Case cases[] = {
        {"SuperWave", "SuperWave"},
        {"SuperWave\t", "SuperWave"},
        {"SuperWave x", "SuperWave"},
        {"SuperWaves", nullptr},
        {"superwave", nullptr},
        {"Rain more words", "Rain"},
        {"LookupRain", "LookupRain"},
        {"Split", "Split"},
        {"SoftSplit", "SoftSplit"},
        {"HardSplit\tx", "HardSplit"},
        {"Spli", nullptr},
        {"", nullptr},
        {"Mosaic\n", nullptr},
        {"Ripple", "Ripple"},
        {"NegaPosi", "NegaPosi"},
        {"OmbrelBlue", "OmbrelBlue"},
        {"FloatBubble", "FloatBubble"},
    };
    for (const Case& c : cases) {
        const int index = MatchEffectName(c.text);
        if (!c.expected) {
            EXPECT_EQ(index, -1) << c.text;
            continue;
        }
        // Must stop here on a miss: MatchEffectName gives -1 for no match, so if both lookups
        // failed, the comparison below would see -1 on both sides and pass.
        ASSERT_GE(index, 0) << c.text;
        EXPECT_EQ(index, MatchEffectName(c.expected)) << c.text;
    }
    // A null text is a permitted input and counts as no match.
    EXPECT_EQ(MatchEffectName(nullptr), -1);
}

// The four wave names create the same state type and differ here by Frequency. The trailing tab
// has to be dropped before the name selects its frequency, while a trailing letter makes the name
// unknown.
TEST_F(Effects, SuperWaveFollowedByATabSelectsTheWaveOfFrequency4096) {
    const struct {
        const char* name;
        int32_t frequency;
    } cases[] = {{"LowWave", 64}, {"MiddleWave", 512}, {"HighWave", 1024}, {"SuperWave\t", 4096}};
    for (const auto& c : cases) {
        TestNode node;
        GivePicture(node.get(), 64, 48);
        NodeRequest request = EffectRequest(c.name, 0, 1000, 1000);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1) << c.name;
        // EffectState carries no type of its own, so the cast is valid only because the request
        // named a wave and the start succeeded.
        EXPECT_EQ(static_cast<WaveState*>(node->EffectState)->Frequency, c.frequency) << c.name;
    }
    TestNode node;
    GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("SuperWaveX", 0, 1000, 1000);
    EXPECT_EQ(StartNodeEffect(node.get(), &request), 0);
    EXPECT_EQ(node->EffectState, nullptr);
}

// Pins the order inside StartNodeEffect: the running effect is ended first, then the new values
// are checked. A refused request therefore leaves the node with no effect at all, not with the old
// one still running.
TEST_F(Effects, AStartOrEndOutsideZeroToThousandIsRefusedAfterTheRunningEffectEnded) {
    const char* names[] = {"Mosaic", "LowWave", "Ripple", "Spiral", "Split", "TurnOver"};
    // Each pair breaks just one limit by one step, 1001 or -1, in the start or in the end value,
    // with the other value at a legal 0.
    const int32_t bad[][2] = {{1001, 0}, {-1, 0}, {0, 1001}, {0, -1}};
    for (const char* name : names)
        for (const auto& values : bad) {
            TestNode node;
            Sprite* sprite = GivePicture(node.get(), 64, 48);
            Image* picture = sprite->Picture;
            NodeRequest first = EffectRequest("Mosaic", 0, 1000, 1000);
            ASSERT_EQ(StartNodeEffect(node.get(), &first), 1);
            // Without this check the later comparison with the first picture would prove nothing,
            // since a mosaic that had not swapped the picture would pass it too.
            ASSERT_NE(sprite->Picture, picture) << "a mosaic shows its work copy";
            NodeRequest request = EffectRequest(name, values[0], values[1], 1000);
            EXPECT_EQ(StartNodeEffect(node.get(), &request), 0) << name << " " << values[0];
            EXPECT_EQ(node->EffectState, nullptr) << name;
            EXPECT_EQ(node->EffectName[0], 0) << name;
            EXPECT_EQ(sprite->Picture, picture) << "the first mosaic gave its picture back";
            // The picture pointer and the ownership flag must come back together: the flag says
            // whether the sprite owns the image it shows.
            EXPECT_EQ(sprite->OwnsImage, 1);
            EXPECT_EQ(node->NodeSlots.DrawRoutine, DrawSpriteByOpacity);
        }
}

// If the second start looked at the sprite before ending the first mosaic, it would record the
// first one's work copy as its original. The original must be the sprite's first picture, with its
// ownership flag still 1.
TEST_F(Effects, ASecondMosaicEndsTheFirstAndWorksFromTheRestoredPicture) {
    TestNode node;
    Sprite* sprite = GivePicture(node.get(), 64, 48);
    Image* picture = sprite->Picture;
    NodeRequest request = EffectRequest("Mosaic", 1000, 1000, 500);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    auto* s = static_cast<MosaicState*>(node->EffectState);
    EXPECT_EQ(s->Original, picture);
    EXPECT_EQ(s->OriginalOwned, 1);
    EXPECT_NE(sprite->Picture, picture);
    EXPECT_STREQ(node->EffectName, "Mosaic");
}

// The expected counts follow duration x 60 / 1000, cut to a whole number and raised to at least 1:
// 16 gives 0.96 and so 1, 17 gives 1.02 and so 1, 2500 gives 150.
TEST_F(Effects, FrameCountsFollowTheDurationAtSixtyFramesASecond) {
    const struct {
        int32_t duration;
        int32_t frames;
    } cases[] = {{0, 1}, {10, 1}, {16, 1}, {17, 1}, {1000, 60}, {2500, 150}};
    for (const auto& c : cases) {
        TestNode node;
        GivePicture(node.get(), 64, 48);
        NodeRequest request = EffectRequest("Split", 0, 1000, c.duration);
        ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
        EXPECT_EQ(static_cast<SplitState*>(node->EffectState)->Timing.FrameCount, c.frames)
            << c.duration;
    }
}

TEST_F(Effects, AnEffectOfNoDurationRunsOverOneFrame) {
    TestNode node;
    GivePicture(node.get(), 64, 48);
    // Start, end and duration are all 0. The start call already runs a step, so the effect must
    // survive that step and go away only on the following frame.
    NodeRequest request = EffectRequest("LowWave", 0, 0, 0);
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    EXPECT_NE(node->EffectState, nullptr) << "the first step ran at once";
    RunFrames(node.get(), 1);
    EXPECT_EQ(node->EffectState, nullptr) << "an end amplitude of 0 removes the wave";
    EXPECT_EQ(node->EffectName[0], 0);
}

TEST_F(Effects, UnknownNamesCreateNothingAndSaveOrLoadNothing) {
    TestNode node;
    GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("Blur", 0, 1000, 100);
    EXPECT_EQ(StartNodeEffect(node.get(), &request), 0);
    uint8_t record[16] = {};
    // The list mixes two kinds: "Blur" is no effect at all, while "LookupRain" is a known name
    // that has no record. Both must behave alike here.
    for (const char* name : {"Blur", "TurnOver", "Spiral", "Sepia", "LookupRain"}) {
        ByteRecordWriter writer{record, record + sizeof record};
        // The finder's result is called without a null check, so it has to return a callable
        // function even for an unknown name. That function reports success and leaves the position
        // alone, so the caller can treat such names like the others.
        EXPECT_EQ(FindEffectSaver(name)(node.get(), &writer), 1) << name;
        EXPECT_EQ(writer.Position, record) << name << " writes nothing";
        ByteRecordReader reader{record, record + sizeof record};
        EXPECT_EQ(FindEffectLoader(name)(node.get(), &reader), 1) << name;
        EXPECT_EQ(reader.Position, record) << name << " reads nothing";
    }
}

// The sine and cosine tables divide a full turn into 256 steps: index 64 is a quarter turn with
// sine 1, index 128 a half turn with cosine -1, and index 32 is 45 degrees.
TEST_F(Effects, TheTablesHoldTheirDefiningValues) {
    EXPECT_FLOAT_EQ(EffectSinTable[0], 0.0f);
    EXPECT_FLOAT_EQ(EffectSinTable[64], 1.0f);
    EXPECT_FLOAT_EQ(EffectCosTable[128], -1.0f);
    EXPECT_NEAR(EffectSinTable[32], 0.70710678f, 1e-6);
    // Only the top byte, the alpha, changes along the table. It climbs to 130 at index 97 and then
    // falls by one per entry: index 195 is 98 entries later, and 130 - 98 = 32, which is 0x20.
    EXPECT_EQ(RainColourTable[0], 0x14ADADADu);   // alpha 20
    EXPECT_EQ(RainColourTable[7], 0x1CADADADu);   // 8 more
    EXPECT_EQ(RainColourTable[97], 0x82ADADADu);  // 130 at the peak
    EXPECT_EQ(RainColourTable[98], 0x81ADADADu);  // then one less a pixel
    EXPECT_EQ(RainColourTable[195], 0x20ADADADu); // 32 at the end
    EXPECT_EQ(EffectLumaTables[0][255], 27);
    EXPECT_EQ(EffectLumaTables[1][255], 150);
    EXPECT_EQ(EffectLumaTables[2][255], 76);
    EXPECT_EQ(EffectLumaTables[5][100], 30);
}

// The record of the eased effects, written by hand.
std::vector<uint8_t> TimedRecord(uint32_t start, uint32_t end, uint32_t duration,
                                 const char* easing, uint32_t clock) {
    std::vector<uint8_t> out;
    // Writes the low byte first by shifting, so the expected bytes do not depend on the byte order
    // of the machine running the test.
    auto put = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put(start);
    put(end);
    put(duration);
    // The name goes in without its terminator; the four zero bytes that follow supply the
    // terminator and three bytes of padding. The record is thus 12 + name length + 4 + 4 bytes
    // long, 23 for "abc".
    out.insert(out.end(), easing, easing + std::strlen(easing));
    put(0);
    put(clock);
    return out;
}

TEST_F(Effects, ARunningMosaicIsSavedAndRestoredWithItsClock) {
    TestNode node;
    GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("Mosaic", 200, 900, 1000);
    request.EasingName = "abc";
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    // Nine frames plus the step made by the start itself give ten steps, hence the saved clock of
    // 10 << 16: whole frames sit above the low 16 bits.
    RunFrames(node.get(), 9);
    uint8_t record[64];
    ByteRecordWriter writer{record, record + sizeof record};
    ASSERT_EQ(FindEffectSaver(node->EffectName)(node.get(), &writer), 1);
    const std::vector<uint8_t> expected = TimedRecord(200, 900, 1000, "abc", 10u << 16);
    // The sizes must agree before the bytes are compared, or a record with extra bytes at its end
    // would pass as equal.
    ASSERT_EQ(static_cast<size_t>(writer.Position - record), expected.size());
    EXPECT_EQ(std::memcmp(record, expected.data(), expected.size()), 0);

    TestNode restored;
    GivePicture(restored.get(), 64, 48);
    // The record does not contain the effect's name, so whoever loads it has to put the name on
    // the node separately.
    std::strcpy(restored->EffectName, "Mosaic");
    ByteRecordReader reader{record, writer.Position};
    ASSERT_EQ(FindEffectLoader("Mosaic")(restored.get(), &reader), 1);
    EXPECT_EQ(reader.Position, writer.Position);
    auto* s = static_cast<MosaicState*>(restored->EffectState);
    ASSERT_NE(s, nullptr);
    // Still 10 frames: loading sets the clock and does not advance it, unlike a start, which runs
    // a step.
    EXPECT_EQ(s->Timing.ClockPosition, 10u << 16);
    EXPECT_EQ(s->Timing.StartValue, 200);
    EXPECT_EQ(s->Timing.EndValue, 900);
    EXPECT_STREQ(s->Timing.EasingName, "abc");
    EXPECT_EQ(restored->EffectUpdate, UpdateMosaicEffect);
}

// Finds the timing of a running effect. The state is untyped and each family keeps its timing in
// its own struct, so the update function tells which cast is right. Whatever is not a mosaic, wave
// or ripple is read as a split, so pass only nodes that run one of these four families; a node
// without an effect or with a finished one does not qualify.
const EffectTiming& TimingOf(const SceneNode* node) {
    const void* s = node->EffectState;
    if (node->EffectUpdate == UpdateMosaicEffect)
        return static_cast<const MosaicState*>(s)->Timing;
    if (node->EffectUpdate == UpdateWaveEffect)
        return static_cast<const WaveState*>(s)->Timing;
    if (node->EffectUpdate == UpdateRippleEffect)
        return static_cast<const RippleState*>(s)->Timing;
    return static_cast<const SplitState*>(s)->Timing;
}

// The node's picture drawn through its render slot over the test background.
std::vector<uint32_t> RenderedFrame(test::BackBufferStandIn& screen, SceneNode* node) {
    // The background is painted again for each frame, so that nothing from a frame rendered
    // earlier can remain and make two pictures differ or agree by accident.
    test::FillBackground(screen.canvas());
    Screen().dirty = test::MakeDirty(0, 0, ScreenWidth - 1, ScreenHeight - 1);
    node->NodeSlots.RenderSlot(node);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 90; ++x)
            pixels.push_back(screen.canvas().At(x, y));
    return pixels;
}

// A running effect saved as the frames file keeps a node (its name, its record, the id of its
// render slot) comes back on a node of the same picture, and cut records are refused.
TEST_F(Effects, EveryEasedEffectIsSavedAndRestoredRunningAndRefusesItsRecordCutShort) {
    const struct {
        const char* name;
        int32_t start;
        int32_t end;
        // The picture follows from the clock alone: the waves' and the ripple's phases and the
        // pieces' drift are not in the record.
        bool sameFrame;
    } cases[] = {{"Mosaic", 500, 1000, true},     {"LowWave", 100, 800, false},
                 {"MiddleWave", 100, 800, false}, {"HighWave", 100, 800, false},
                 {"SuperWave", 100, 800, false},  {"SoftSplit", 0, 100, false},
                 {"Split", 0, 100, false},        {"HardSplit", 0, 100, false},
                 {"Ripple", 100, 800, false}};
    test::BackBufferStandIn screen(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNode running;
        GivePicture(running.get(), 64, 48, 8, 6);
        running->Active = 1;
        ActivateNode(running.get());
        // The picture before any effect, kept so that the restored effect can later be shown to
        // change what is drawn.
        const std::vector<uint32_t> plain = RenderedFrame(screen, running.get());
        NodeRequest request = EffectRequest(c.name, c.start, c.end, 1000);
        request.EasingName = "abc";
        ASSERT_EQ(StartNodeEffect(running.get(), &request), 1);
        RunFrames(running.get(), 9);
        EXPECT_EQ(SlotToId(running->EffectUpdate), SlotIdNone) << "no slot id: the record says it";

        std::vector<uint8_t> record(256);
        ByteRecordWriter writer{record.data(), record.data() + record.size()};
        ASSERT_EQ(FindEffectSaver(running->EffectName)(running.get(), &writer), 1);
        record.resize(static_cast<size_t>(writer.Position - record.data()));
        // Three numbers of 4 bytes, the 3 letters of "abc", 4 zero bytes and the 4-byte clock make
        // 23. There is no room for the frame count or the easing table, so the loader has to
        // rebuild both from the duration and the easing name.
        EXPECT_EQ(record.size(), 12u + 3 + 4 + 4);
        const int32_t renderId = SlotToId(running->NodeSlots.RenderSlot);
        EXPECT_EQ(renderId, SlotIdRenderSprite);

        // Tries the lengths 0 to 22. A refused load must leave no state and the sprite's own
        // picture in place, so a loader may swap the picture only after the whole record has been
        // read.
        for (size_t cut = 0; cut < record.size(); ++cut) {
            TestNode broken;
            Sprite* sprite = GivePicture(broken.get(), 64, 48, 8, 6);
            Image* picture = sprite->Picture;
            std::strcpy(broken->EffectName, c.name);
            ByteRecordReader reader{record.data(), record.data() + cut};
            EXPECT_EQ(FindEffectLoader(c.name)(broken.get(), &reader), 0) << cut;
            EXPECT_EQ(broken->EffectState, nullptr) << cut;
            EXPECT_EQ(sprite->Picture, picture) << cut;
        }

        TestNode restored;
        GivePicture(restored.get(), 64, 48, 8, 6);
        restored->Active = 1;
        // The node's own clock is not part of the effect record and is carried over by hand, as
        // are the name and the render slot.
        restored->Clock = running->Clock;
        std::strcpy(restored->EffectName, running->EffectName);
        ByteRecordReader reader{record.data(), record.data() + record.size()};
        ASSERT_EQ(FindEffectLoader(restored->EffectName)(restored.get(), &reader), 1);
        EXPECT_EQ(reader.Position, record.data() + record.size());
        restored->NodeSlots.RenderSlot = IdToSlot(renderId);
        ASSERT_NE(restored->EffectState, nullptr);
        EXPECT_STREQ(restored->EffectName, c.name);
        EXPECT_EQ(restored->EffectUpdate, running->EffectUpdate);
        EXPECT_EQ(restored->EffectEnd, running->EffectEnd);
        EXPECT_EQ(restored->NodeSlots.DrawRoutine, running->NodeSlots.DrawRoutine);
        // Both references point into the live effect states, so they hold only while the effects
        // run. At about step 10 of 60 neither is near its end.
        const EffectTiming& a = TimingOf(running.get());
        const EffectTiming& b = TimingOf(restored.get());
        // Two clocks that were both still zero would also be equal; this rules that out before the
        // comparison.
        EXPECT_GT(b.ClockPosition, 0u);
        EXPECT_EQ(b.ClockPosition, a.ClockPosition);
        EXPECT_EQ(b.FrameCount, 60);
        EXPECT_EQ(b.StartValue, c.start);
        EXPECT_EQ(b.EndValue, c.end);
        EXPECT_EQ(b.Duration, 1000);
        EXPECT_STREQ(b.EasingName, "abc");
        // The table has one entry more than there are frames, 61 for 60 frames, since both the
        // start and the end position have a value.
        for (int i = 0; i <= a.FrameCount; ++i)
            ASSERT_EQ(b.Easing[i], a.Easing[i]) << i;

        // Both nodes take exactly one further step, so their clocks stay level and the frames
        // drawn afterwards can be compared.
        running->EffectUpdate(running.get());
        restored->EffectUpdate(restored.get());
        const std::vector<uint32_t> shown = RenderedFrame(screen, restored.get());
        EXPECT_NE(shown, plain) << "the restored effect shows";
        if (c.sameFrame) {
            EXPECT_EQ(TimingOf(restored.get()).ClockPosition,
                      TimingOf(running.get()).ClockPosition);
            EXPECT_TRUE(RenderedFrame(screen, running.get()) == shown);
        }
    }
}

TEST_F(Effects, AMosaicPastItsLastStepIsRestoredAtItsEndStrength) {
    // A duration of 500 makes 30 frames, so a clock at frame 400 lies far beyond the last one. The
    // loader has to settle on the end value instead of looking up a step that far out.
    const std::vector<uint8_t> record = TimedRecord(0, 1000, 500, "", 400u << 16);
    TestNode node;
    Sprite* sprite = GivePicture(node.get(), 64, 48);
    // Taken before the load, because afterwards the sprite shows the work image. The averages
    // below are computed from this untouched picture.
    Image* picture = sprite->Picture;
    std::strcpy(node->EffectName, "Mosaic");
    ByteRecordReader reader{record.data(), record.data() + record.size()};
    ASSERT_EQ(FindEffectLoader("Mosaic")(node.get(), &reader), 1);
    auto* s = static_cast<MosaicState*>(node->EffectState);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->BlockSize, 4); // 48 x 0.1
    EXPECT_EQ(node->EffectUpdate, EffectReturnZero) << "only the stepping stopped";
    // Block (1, 0) of the work image holds the average of the picture's 4 x 4 pixels there.
    uint32_t sum[4] = {};
    // Each of the four 8-bit channels is summed on its own over the 16 pixels; the division by 16
    // further down drops the remainder, and the mosaic must round the same way.
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                sum[c] += (ImagePixel(picture, x, y) >> (8 * c)) & 255;
    uint32_t average = 0;
    for (int c = 0; c < 4; ++c)
        average |= (sum[c] / 16) << (8 * c);
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x)
            EXPECT_EQ(ImagePixel(sprite->Picture, x, y), average) << x << "," << y;
}

TEST_F(Effects, ATruncatedOrMalformedRecordIsRefusedAtEveryLength) {
    const std::vector<uint8_t> record = TimedRecord(0, 1000, 500, "easing", 3u << 16);
    for (size_t length = 0; length < record.size(); ++length) {
        TestNode node;
        GivePicture(node.get(), 64, 48);
        std::strcpy(node->EffectName, "LowWave");
        // The shortened record gets a buffer of exactly its own length, so no valid remaining
        // bytes lie behind the reader's end.
        std::vector<uint8_t> cut(record.begin(), record.begin() + length);
        ByteRecordReader reader{cut.data(), cut.data() + cut.size()};
        EXPECT_EQ(FindEffectLoader("LowWave")(node.get(), &reader), 0) << length;
        EXPECT_EQ(node->EffectState, nullptr) << length;
    }
    std::vector<uint8_t> padded = record;
    // Index 20: 12 bytes of numbers and 6 of "easing" put the terminator at 18 and the padding at
    // 19 to 21. The name still ends properly, so only the check of the padding can refuse this
    // record.
    padded[12 + 6 + 2] = 7; // a non-zero byte where the name's terminator padding belongs
    // The node has no sprite, but that is not why the load fails: a sound record on such a node
    // returns 1, as the next test shows.
    TestNode node;
    ByteRecordReader reader{padded.data(), padded.data() + padded.size()};
    EXPECT_EQ(FindEffectLoader("Split")(node.get(), &reader), 0);
}

// The return value tells whether the record was readable, not whether an effect now runs. Here the
// split cannot be created, yet the reader must end up behind the record, so that data following it
// would still be read from the right place.
TEST_F(Effects, ARecordWhoseEffectCannotBeMadeIsStillSkippedWhole) {
    const std::vector<uint8_t> record = TimedRecord(0, 1000, 500, "x", 0);
    TestNode node; // no sprite: the split cannot be made
    std::strcpy(node->EffectName, "Split");
    ByteRecordReader reader{record.data(), record.data() + record.size()};
    EXPECT_EQ(FindEffectLoader("Split")(node.get(), &reader), 1);
    EXPECT_EQ(reader.Position, record.data() + record.size());
    EXPECT_EQ(node->EffectState, nullptr);
}

TEST_F(Effects, AWriterRefusesARecordThatDoesNotFit) {
    TestNode node;
    GivePicture(node.get(), 64, 48);
    NodeRequest request = EffectRequest("Ripple", 0, 500, 500);
    request.EasingName = "abcdef";
    ASSERT_EQ(StartNodeEffect(node.get(), &request), 1);
    uint8_t record[64];
    // Three numbers, the six letters of the easing name, the zero bytes and the clock: 26 bytes.
    const size_t full = 12 + 6 + 4 + 4;
    for (size_t room = 0; room < full; ++room) {
        ByteRecordWriter writer{record, record + room};
        EXPECT_EQ(SaveRippleEffect(node.get(), &writer), 0) << room;
        // A failed save may have written part of the record, but its position must not pass the
        // end it was given.
        EXPECT_LE(writer.Position, record + room);
    }
    // Exactly enough room must succeed, which catches a limit check that is off by one.
    ByteRecordWriter writer{record, record + full};
    EXPECT_EQ(SaveRippleEffect(node.get(), &writer), 1);
}

} // namespace
} // namespace q2
