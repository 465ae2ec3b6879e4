// The frames buffer of a scene: its header, one record per saved node in creation order, the
// record's elements item by item, the cache files of run-time pictures, and the snapshot's
// failure when a record does not fit its slot.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/system_settings.h"
#include "graphics/cube_renderer.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/scene_snapshot.h"
#include "sound/sound_channel.h"
#include "tests/graphics/images_fixtures.h"
#include "tests/scripting/statement_scene.h"
#include "text/text_object.h"

namespace q2 {
namespace {

// The element encoding written out by hand: little-endian words, texts with four zero bytes.
struct Bytes {
    // Bytes written so far. Each writer returns the object itself, so a record can be spelled out
    // as one chain in the order of its fields.
    std::vector<uint8_t> b;
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    // The low byte goes first whatever the host's byte order: 0x0102 becomes 02 01 00 00. Signed
    // words pass through here too, so -5 becomes FB FF FF FF.
    Bytes& U32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Bytes& U16(uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
        return *this;
    }
    Bytes& U8(uint8_t v) {
        b.push_back(v);
        return *this;
    }
    // Takes the bit pattern of the double, not its value, and writes the low half before the high
    // half, so the eight bytes come out little-endian.
    Bytes& F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        U32(static_cast<uint32_t>(bits));
        return U32(static_cast<uint32_t>(bits >> 32));
    }
    // No length is written. The reader finds the end by the first zero byte, so an empty text is
    // just the four zero bytes and a text must not contain a zero itself.
    Bytes& Text(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        return U32(0);
    }
};

// Reads a record back along the layout of its items, noting what the tests look at.
struct RecordWalk {
    // Start of the record, borrowed. NodeSnapshotSize bytes must be readable from here, since the
    // checks below measure against that size.
    const uint8_t* p;
    size_t pos = 0;
    bool ok = true;

    // A word that would cross the end of the slot gives 0, leaves pos where it is and clears ok
    // for good. Skip moves without a check, so an overrun there is caught by the next word or by
    // the final test in Parse.
    int32_t I32() {
        if (pos + 4 > NodeSnapshotSize) {
            ok = false;
            return 0;
        }
        // The top byte is made unsigned before the shift, because a byte of 0x80 or more shifted
        // by 24 would not fit a signed int.
        const int32_t v = static_cast<int32_t>(p[pos] | p[pos + 1] << 8 | p[pos + 2] << 16 |
                                               static_cast<uint32_t>(p[pos + 3]) << 24);
        pos += 4;
        return v;
    }
    uint16_t U16() {
        const uint16_t v = static_cast<uint16_t>(p[pos] | p[pos + 1] << 8);
        pos += 2;
        return v;
    }
    uint8_t U8() { return p[pos++]; }
    // The low word is read first. Both halves go through uint32_t, as a negative int32_t would
    // otherwise spread its sign bits over the upper half of the double.
    double F64() {
        const uint32_t lo = static_cast<uint32_t>(I32());
        const uint64_t bits = uint64_t{static_cast<uint32_t>(I32())} << 32 | lo;
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    }
    void Skip(size_t n) { pos += n; }
    // Reads up to the first zero and then demands four zero bytes: "obj" moves pos by seven. A
    // missing terminator clears ok, but pos still moves on by four.
    std::string Text() {
        std::string s;
        while (pos < NodeSnapshotSize && p[pos])
            s.push_back(static_cast<char>(p[pos++]));
        for (int i = 0; i < 4; ++i, ++pos)
            if (pos >= NodeSnapshotSize || p[pos] != 0)
                ok = false;
        return s;
    }
};

// Size of a saved sprite transform: corner count 4, twelve corner doubles 96, width and height 8,
// sixteen 16-bit values 32, three doubles 24, angles and scales 24, three more doubles 24,
// together 212.
constexpr size_t TransformBytes = 212;

struct SoundPart {
    int32_t Present = 0;
    // State, loop count, volume, frequency, pan, read position and suspend flag, in that order.
    // The state takes one byte in the record, the others a word each.
    int32_t Values[7] = {};
    // Presence words of the three possible fades. The pan fade is the middle one.
    int32_t Fades[3] = {};
    int32_t FadeValues[5] = {}; // of the first running fade
    std::string FadeEasing;
};

// What Parse found in one record. Blocks that are absent leave their members at the defaults, and
// the -1 defaults tell a word that was not read from one that was read as 0.
struct ParsedRecord {
    int32_t Key = 0, Id = 0, Font = 0;
    // Creator statement, object folder, node name, path of the parent, alias. The parent is empty
    // for a node at the top.
    std::string Texts[5];
    // Index 0 is the identity again, 1 to 4 are the focus identities left, right, up and down, 5
    // to 8 flags, 9 ZOrder, 10 Reserved, 11 Propagate, 12 to 14 the position and 15 to 17 the
    // origin.
    int32_t Placement[18] = {};
    int32_t SpritePresent = 0, SpriteOwned = 0, SpriteRuntime = 0;
    uint16_t SpriteFormat = 0;
    std::string SpriteCacheName;
    int32_t ImagePresent = 0, ImageRuntime = 0;
    std::string ImageCacheName;
    int32_t TextPresent = 0, VoicePresent = 0, VoiceIndex = -1, InlineBlock = 0;
    int32_t VoiceEntries = 0;
    int32_t Actions[6] = {};
    // PathPresent stays -1 without a move action, is 0 for a straight move and 1 for a move along
    // a path.
    int32_t PathPresent = -1, PathLength = -1;
    std::string PathText;
    int32_t Afterimage = 0, Effect = 0;
    SoundPart Sound;
    int32_t Camera[10] = {};
    int32_t Window = 0, Mask = 0;
    int32_t Cube[11] = {};
    double CubeAngles[3] = {};
    int32_t Movie[5] = {};
    // Identifiers of the text slot, the render slot and the activate hook, the last words of the
    // record.
    int32_t SlotIds[3] = {};
    size_t End = 0;
    // True when the checked reads stayed inside the slot, the texts had their terminators and the
    // walk ended within NodeSnapshotSize.
    bool Ok = false;
    bool TailZero = false;
};

// Walks one slot from front to back. The record holds no offsets, so each presence word decides
// where the next block begins, and one wrong size here shifts everything after it. The order of
// the steps must therefore match the writer exactly.
ParsedRecord Parse(const uint8_t* record) {
    ParsedRecord r;
    RecordWalk w{record};
    r.Key = w.I32();
    r.Id = w.I32();
    r.Font = w.I32();
    // The font block holds glyph style, two colours, height and weight as words, then three single
    // bytes and the face name.
    if (r.Font) {
        w.Skip(4 * 5 + 3);
        w.Text();
    }
    for (std::string& t : r.Texts)
        t = w.Text();
    for (int32_t& v : r.Placement)
        v = w.I32();
    r.Camera[0] = w.I32();
    // An absent camera is its zero word alone. A present one adds nine words, hence the presence
    // test in the loop condition.
    for (int i = 1; r.Camera[0] && i < 10; ++i)
        r.Camera[i] = w.I32();
    r.Cube[0] = w.I32();
    for (int i = 1; r.Cube[0] && i < 11; ++i)
        r.Cube[i] = w.I32();
    // The angles are doubles and follow the ten cube words. They are read only if the cube is
    // present.
    for (int i = 0; r.Cube[0] && i < 3; ++i)
        r.CubeAngles[i] = w.F64();
    r.Window = w.I32();
    if (r.Window)
        w.Skip(24 * 4 + TransformBytes);
    r.Mask = w.I32();
    if (r.Mask)
        w.Skip(TransformBytes);
    r.SpritePresent = w.I32();
    if (r.SpritePresent) {
        w.Skip(4 * 4 + 1 + 4 + TransformBytes); // owner, owns image, x, y, opacity, blend
        r.SpriteOwned = w.I32();
        // Only an owned picture has the run-time word, and only a run-time picture has a format
        // and a cache file name after it.
        if (r.SpriteOwned) {
            r.SpriteRuntime = w.I32();
            if (r.SpriteRuntime) {
                r.SpriteFormat = w.U16();
                r.SpriteCacheName = w.Text();
            }
        }
        // Shade and tone follow whether or not the sprite owns its picture.
        w.Skip(8);
    }
    r.ImagePresent = w.I32();
    // Same shape as the sprite's picture but without an ownership word.
    if (r.ImagePresent) {
        r.ImageRuntime = w.I32();
        if (r.ImageRuntime) {
            w.U16();
            r.ImageCacheName = w.Text();
        }
        w.Skip(8);
    }
    r.TextPresent = w.I32();
    if (r.TextPresent) {
        // Eight words, two arrays with one word per glyph position, and two more words. They are
        // passed over because no test looks at them.
        w.Skip(8 * 4 + 2 * TextGlyphCapacity * 4 + 2 * 4);
        r.InlineBlock = w.I32();
        r.VoicePresent = w.I32();
        if (r.VoicePresent)
            r.VoiceIndex = w.I32();
        // Each glyph position has a presence word even when it has no voice, so the loop runs over
        // the full capacity. An empty position takes 4 bytes, a used one 25.
        for (int i = 0; i < TextGlyphCapacity; ++i)
            if (w.I32()) {
                ++r.VoiceEntries;
                w.Skip(1 + 5 * 4);
            }
    }
    // fade, zoom, move, rotate, shake, transition: words after the presence word, then texts
    const int words[6] = {4, 8, 10, 10, 12, 4};
    for (int a = 0; a < 6; ++a) {
        r.Actions[a] = w.I32();
        if (!r.Actions[a])
            continue;
        // The fade is the only action with two single bytes ahead of its words.
        if (a == 0)
            w.Skip(2);
        w.Skip(static_cast<size_t>(words[a]) * 4);
        // The transition has 8 bytes, two words and a text of its own before the text that closes
        // every action block.
        if (a == 5) {
            w.Skip(8 + 2 * 4);
            w.Text();
        }
        w.Text();
        // Only the move carries a path block after its text: a presence word and, if that is set,
        // the length and the path itself.
        if (a == 2) {
            r.PathPresent = w.I32();
            if (r.PathPresent) {
                r.PathLength = w.I32();
                r.PathText = w.Text();
            }
        }
    }
    r.Afterimage = w.I32();
    // Fourteen words and four transforms, 56 + 848 = 904 bytes.
    if (r.Afterimage)
        w.Skip(14 * 4 + 4 * TransformBytes);
    r.Effect = w.I32();
    if (r.Effect)
        w.Text(); // the tests' effects save nothing after their names
    r.Sound.Present = w.I32();
    if (r.Sound.Present) {
        r.Sound.Values[0] = w.U8();
        for (int i = 1; i < 7; ++i)
            r.Sound.Values[i] = w.I32();
        // Only the first running fade is kept, but later ones must still be read through, or the
        // movie block would be looked for in the wrong place.
        bool first = true;
        for (int32_t& f : r.Sound.Fades) {
            f = w.I32();
            if (!f)
                continue;
            for (int i = 0; i < 5; ++i) {
                const int32_t v = w.I32();
                if (first)
                    r.Sound.FadeValues[i] = v;
            }
            const std::string easing = w.Text();
            if (first)
                r.Sound.FadeEasing = easing;
            first = false;
        }
    }
    // After the presence word come the state, the low and the high half of the position, and the
    // identifier of the movie slot.
    r.Movie[0] = w.I32();
    for (int i = 1; r.Movie[0] && i < 5; ++i)
        r.Movie[i] = w.I32();
    for (int32_t& id : r.SlotIds)
        id = w.I32();
    r.End = w.pos;
    // The position is compared once more because Skip, U8 and U16 can run past the slot without
    // clearing ok.
    r.Ok = w.ok && w.pos <= NodeSnapshotSize;
    r.TailZero = true;
    // The start is held to the slot size so that an overlong walk does not look at bytes beyond
    // it. In that case Ok is already false.
    for (size_t i = std::min<size_t>(w.pos, NodeSnapshotSize); i < NodeSnapshotSize; ++i)
        if (record[i]) {
            r.TailZero = false;
            break;
        }
    return r;
}

// Reads a little-endian header word. The tests use offset 8 for the total size and offset 12 for
// the number of records.
uint32_t Word(const uint8_t* at) {
    return at[0] | at[1] << 8 | at[2] << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Returns void because the ASSERT macros need it. A failure here leaves only this helper, and the
// caller runs on unless it checks for it.
void WriteSolidPng(const std::string& path, int w, int h, uint32_t rgb) {
    const fixtures::Bytes bytes = fixtures::MakeSolidPng(w, h, rgb);
    ASSERT_FALSE(bytes.empty());
    testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// Scene fixture with a save folder of its own. It owns the last snapshot in buffer, which Build
// replaces and TearDown frees.
class SceneSnapshotWriter : public test::StatementScene {
  protected:
    void SetUp() override {
        OpenScript("scene-write", "// fixture\nchapter main\n{\n}\n");
        // A failed assertion in OpenScript returns only from OpenScript, so it has to be asked for
        // here before the folder is used.
        if (HasFatalFailure())
            return;
        WriteSolidPng(folder_ + "/red16.png", 16, 16, 0xFF0000);
        WriteSolidPng(folder_ + "/green4.png", 4, 4, 0x00FF00);
        save_ = folder_ + "/save";
        // Cache files go into this subfolder. One test removes it again to make writing a picture
        // fail.
        std::filesystem::create_directories(save_ + "/images");
        std::snprintf(Settings.SavePath, sizeof Settings.SavePath, "%s", save_.c_str());
    }
    void TearDown() override {
        FreeBlock(buffer);
        buffer = nullptr;
        // The settings are global, so the path is emptied to keep this test's folder from reaching
        // the next one.
        Settings.SavePath[0] = 0;
        test::StatementScene::TearDown();
    }
    // Can be called repeatedly: the previous snapshot is freed first, so pointers into it become
    // invalid. A failed build leaves buffer null. The slot number also becomes part of the cache
    // file names.
    void Build(int slot = 7) {
        FreeBlock(buffer);
        size = 0;
        buffer = BuildSceneSnapshot(slot, &size);
    }
    uint32_t Count() const { return buffer ? Word(buffer + 12) : 0; }
    // Record k begins at 16 + k * NodeSnapshotSize. The buffer must not be null and k must be
    // below Count. The result is a copy and outlives the next Build.
    ParsedRecord Record(uint32_t k) const {
        return Parse(buffer + SceneSnapshotHeaderSize + size_t{k} * NodeSnapshotSize);
    }
    // Names come in no fixed order. The iterator throws if the folder is missing, so this must not
    // be called once the images folder has been removed.
    std::vector<std::string> CacheFiles() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(save_ + "/images"))
            names.push_back(e.path().filename().string());
        return names;
    }
    // A sound channel of the test's own on the node: playing, no fades running.
    SoundChannel* AttachChannel(SceneNode* node) {
        // Only the channel's Owner is set. The test must store the pointer in the node itself and
        // delete the channel after taking it out again.
        auto* c = new SoundChannel();
        c->Owner = node;
        c->State = 3;
        c->LoopCount = 2;
        c->Volume = 800;
        c->Frequency = 1100;
        c->Pan = -300;
        c->ReadPosition = 123456;
        c->SuspendFlag = 1;
        // A fade counts as running when its Thread holds a handle, so each one is given the
        // no-handle value.
        for (FadeRecord* f : {&c->VolumeFade, &c->PanFade, &c->FrequencyFade})
            f->Thread = plat::kNoHandle;
        c->Buffer = -1;
        return c;
    }

    std::string save_;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
};

TEST_F(SceneSnapshotWriter, EmptySceneGivesTheSixteenByteHeader) {
    Build();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 16u);
    // The word at offset 8 counts the header itself and gives 16; the word at offset 12 is the
    // record count, 0.
    const uint8_t expected[16] = {'Q', 'M', 'S', 'F', 0xC5, 0x5B, 0xF2, 0xF1,
                                  16,  0,   0,   0,   0,    0,    0,    0};
    EXPECT_EQ(std::memcmp(buffer, expected, 16), 0);
}

// Gives the node's fields known values, spells out the expected bytes by hand and compares them
// twice: once with the node writer alone over filled memory, once with the whole snapshot.
TEST_F(SceneSnapshotWriter, SpriteRecordHasTheTableLayoutByteForByte) {
    Run("CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);");
    SceneNode* n = Node("chip");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->Sprite, nullptr);
    ASSERT_NE(n->Sprite->Transform, nullptr);
    ASSERT_NE(n->Sprite->Picture, nullptr);
    std::strcpy(n->CreatorStatement, "CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);");
    std::strcpy(n->ObjectFolder, "obj");
    std::strcpy(n->Alias, "al");
    n->Locked = 0;
    n->Disused = 1;
    n->Hideable = 1;
    n->ChoiceFlag = 0;
    n->ZOrder = 7;
    n->Reserved = 0;
    n->Propagate = 1;
    n->X = 12;
    n->Y = 34;
    n->Z = -5;
    n->OriginX = 1;
    n->OriginY = 2;
    n->OriginZ = 3;
    Sprite* s = n->Sprite;
    s->Owner = n;
    s->OwnsImage = 1;
    s->X = 12;
    s->Y = 34;
    s->Opacity = 200;
    s->BlendMode = BlendNormal;
    SpriteTransform* t = s->Transform;
    t->CornerCount = 4;
    // The corners run from 0.5 to 6.0 in steps of 0.5, all different and exact in binary, so a
    // swapped corner or axis shows in the byte comparison.
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            t->Corners[c][k] = 0.5 * (c * 3 + k + 1);
    t->Width = 40;
    t->Height = 10;
    const int16_t u[4] = {0, 40, 40, 0}, v[4] = {0, 0, 10, 10};
    const int16_t sx[4] = {12, 52, 52, 12}, sy[4] = {34, 34, 44, 44};
    std::memcpy(t->U, u, 8);
    std::memcpy(t->V, v, 8);
    std::memcpy(t->ScreenX, sx, 8);
    std::memcpy(t->ScreenY, sy, 8);
    t->Reserved0[0] = 0;
    t->Reserved0[1] = 0;
    t->Depth = 0.25;
    t->Angles[0] = 0;
    t->Angles[1] = 0;
    t->Angles[2] = 90;
    t->Scales[0] = t->Scales[1] = t->Scales[2] = 1000;
    t->AnchorX = 20;
    t->AnchorY = 5;
    t->Reserved1 = 1000;
    Image* image = s->Picture;
    image->owner = n;
    image->format = 0x0102; // loaded, not changed at run time
    image->shade_code = 3;
    image->tone_code = 0x808080;
    n->Image = nullptr;
    // The slots are fixed because the record ends with their identifiers, here 0x1001, 0x2001 and
    // 0x4001.
    n->NodeSlots.TextSlot = SlotIdle;
    n->NodeSlots.RenderSlot = RenderSprite;
    n->NodeSlots.ActivateHook = ActivateNode;

    Bytes e;
    // The script context's number, the node's identity and a zero word, as a node without a text
    // object has no font block.
    e.I32(context_->Id).I32(1).I32(0);
    e.Text("CreateColor(\"chip\", 1, 0, 0, 40, 10, #FF0000);")
        .Text("obj")
        .Text("chip")
        .Text("")
        .Text("al");
    e.I32(1).I32(0).I32(0).I32(0).I32(0);                      // identity, focus
    e.I32(0).I32(1).I32(1).I32(0).I32(7).I32(0).I32(1);        // flags, ZOrder, Reserved, Propagate
    e.I32(12).I32(34).I32(-5).I32(1).I32(2).I32(3);            // position, origin
    e.I32(0).I32(0).I32(0).I32(0);                             // camera, cube, window, mask
    // Presence, owner, image ownership, x and y are words, while the opacity is a single byte.
    // BlendNormal is stored as 0x101.
    e.I32(1).I32(1).I32(1).I32(12).I32(34).U8(200).U32(0x101); // sprite
    e.I32(4);
    for (int k = 1; k <= 12; ++k)
        e.F64(0.5 * k);
    e.I32(40).I32(10);
    for (const int16_t* row : {u, v, sx, sy})
        for (int i = 0; i < 4; ++i)
            e.U16(static_cast<uint16_t>(row[i]));
    // The two reserved doubles come before the depth, and the last reserved one follows the
    // anchor, also as a double.
    e.F64(0).F64(0).F64(0.25).I32(0).I32(0).I32(90).I32(1000).I32(1000).I32(1000);
    e.F64(20).F64(5).F64(1000);
    e.I32(1).I32(0).I32(3).I32(0x808080); // owned, not run time, shade, tone
    e.I32(0).I32(0);                      // image, text
    for (int i = 0; i < 6; ++i)
        e.I32(0);                  // no actions
    e.I32(0).I32(0).I32(0).I32(0); // afterimage, effect, sound, movie
    e.I32(0x1001).I32(0x2001).I32(0x4001);

    // The node writer sets its fields and nothing past them: the snapshot zeroes each slot.
    std::vector<uint8_t> record(NodeSnapshotSize, 0xEE);
    ASSERT_EQ(WriteNodeSnapshot(record.data(), n, 7), 1);
    // Must stop the test on failure, since the iterators below would otherwise run past the end of
    // the record.
    ASSERT_LT(e.b.size(), record.size());
    EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + e.b.size()), e.b);
    EXPECT_TRUE(std::all_of(record.begin() + e.b.size(), record.end(), [](uint8_t b) {
        return b == 0xEE;
    })) << "nothing is written past the node's fields";

    Build();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(size, 16u + NodeSnapshotSize);
    EXPECT_EQ(Word(buffer + 8), 16u + NodeSnapshotSize);
    EXPECT_EQ(Count(), 1u);
    const uint8_t* slot = buffer + 16;
    EXPECT_EQ(std::vector<uint8_t>(slot, slot + e.b.size()), e.b);
    EXPECT_TRUE(std::all_of(slot + e.b.size(), slot + NodeSnapshotSize, [](uint8_t b) {
        return b == 0;
    })) << "the rest of the slot stays zero";
    EXPECT_TRUE(CacheFiles().empty()) << "a loaded picture needs no cache file";
}

// Two different fields keep a node out, NotSaved on p and Saveable on q. Neither removes the
// children: c still names its unsaved parent p.
TEST_F(SceneSnapshotWriter, UnsavedNodesAreLeftOutButTheirSavedChildrenAreWritten) {
    Run("CreateColor(\"p\", 1, 0, 0, 10, 10, #FF0000);");
    Run("CreateColor(\"p/c\", 1, 0, 0, 10, 10, #00FF00);");
    Run("CreateColor(\"p/c/d\", 1, 0, 0, 10, 10, #0000FF);");
    Run("CreateColor(\"q\", 1, 0, 0, 10, 10, #0000FF);");
    Run("CreateColor(\"r\", 1, 0, 0, 10, 10, #0000FF);");
    Node("p")->NotSaved = 1;
    Node("q")->Saveable = 0;
    Build();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(Count(), 3u);
    EXPECT_EQ(size, 16u + 3 * NodeSnapshotSize);
    const struct {
        const char* Name;
        const char* Parent;
    } expected[] = {{"c", "p"}, {"d", "p/c"}, {"r", ""}};
    // Identities count saved nodes only, so c, d and r get 1, 2 and 3 although five nodes exist.
    // The parent text is the full path, "p/c" for d.
    for (uint32_t k = 0; k < 3; ++k) {
        const ParsedRecord r = Record(k);
        ASSERT_TRUE(r.Ok) << k;
        EXPECT_TRUE(r.TailZero) << k;
        EXPECT_EQ(r.Texts[2], expected[k].Name);
        EXPECT_EQ(r.Texts[3], expected[k].Parent);
        EXPECT_EQ(r.Id, static_cast<int32_t>(k + 1));
        EXPECT_EQ(r.Placement[0], r.Id);
    }
}

TEST_F(SceneSnapshotWriter, RecordsFollowCreationOrderAndFocusNamesTheSameIdentities) {
    Run("CreateColor(\"a\", 9, 0, 0, 10, 10, #FF0000);");
    Run("CreateColor(\"hidden\", 5, 0, 0, 10, 10, #FF0000);");
    Run("CreateColor(\"b\", 1, 0, 0, 10, 10, #00FF00);");
    SceneNode* a = Node("a");
    SceneNode* b = Node("b");
    Node("hidden")->NotSaved = 1;
    a->FocusRight = b;
    // A focus link to a node that is not saved has no identity to name and is written as 0.
    a->FocusDown = Node("hidden");
    b->FocusLeft = a;
    // A link from a node to itself is kept and gives its own identity, 2.
    b->FocusUp = b;
    SortDrawList(); // drawing order puts b first
    Build();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(Count(), 2u);
    const ParsedRecord ra = Record(0), rb = Record(1);
    ASSERT_TRUE(ra.Ok && rb.Ok);
    EXPECT_EQ(ra.Texts[2], "a");
    EXPECT_EQ(rb.Texts[2], "b");
    EXPECT_EQ(ra.Placement[9], 9);
    EXPECT_EQ(rb.Placement[9], 1);
    EXPECT_EQ(ra.Id, 1);
    EXPECT_EQ(rb.Id, 2);
    // identity, then focus left, right, up, down
    const int32_t focusA[5] = {1, 0, 2, 0, 0};
    const int32_t focusB[5] = {2, 1, 0, 2, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ra.Placement[i], focusA[i]) << i;
        EXPECT_EQ(rb.Placement[i], focusB[i]) << i;
    }
    // The links made by hand are taken out before the scene is torn down, so no node still points
    // at another.
    a->FocusRight = a->FocusDown = nullptr;
    b->FocusLeft = b->FocusUp = nullptr;
}

TEST_F(SceneSnapshotWriter, CompositedPictureGoesToANamedCacheFile) {
    Run("LoadImage(\"src\", \"green4.png\");");
    Run("CreateAnimation(\"s\", 1, 200, 200, \"red16.png\");");
    // Puts the 4 by 4 green picture at 4,4 of the red one, covering pixels 4 to 7 each way. That
    // changes the picture at run time, so its statement alone cannot bring it back.
    Run("SetComposite(\"s\", 4, 4, \"src\");");
    SceneNode* s = Node("s");
    ASSERT_NE(s->Sprite, nullptr);
    ASSERT_NE(s->Sprite->Picture, nullptr);
    ASSERT_EQ(s->Sprite->Picture->format, ImageFormatComposite);
    Build(12);
    ASSERT_NE(buffer, nullptr);
    const std::vector<std::string> files = CacheFiles();
    ASSERT_EQ(files.size(), 1u);
    // The part after the underscore is the slot number in four digits, 12 giving 0012.
    EXPECT_TRUE(std::regex_match(files[0], std::regex("0000[0-9]+_0012\\.qmf"))) << files[0];
    bool found = false;
    for (uint32_t k = 0; k < Count(); ++k) {
        const ParsedRecord r = Record(k);
        ASSERT_TRUE(r.Ok);
        if (r.Texts[2] == "src") {
            EXPECT_EQ(r.ImageRuntime, 0) << "a loaded picture is made again by its statement";
            EXPECT_TRUE(r.ImageCacheName.empty());
        }
        if (r.Texts[2] != "s")
            continue;
        // The loop looks the node up by name, so without this flag a missing record would let the
        // test pass unchecked.
        found = true;
        EXPECT_EQ(r.SpriteOwned, 1);
        EXPECT_EQ(r.SpriteRuntime, 1);
        EXPECT_EQ(r.SpriteFormat, 0x114);
        // The record holds the name relative to the save folder, so the folder is put in front
        // again when the file is read back.
        EXPECT_EQ(r.SpriteCacheName, "images/" + files[0]);
    }
    EXPECT_TRUE(found);
    Image* back = ReadImageFile((save_ + "/images/" + files[0]).c_str());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->width, 16);
    EXPECT_EQ(back->height, 16);
    // The top byte is masked off, so only the colour is compared. Pixel 0,0 lies outside the
    // pasted square and 5,5 inside it.
    EXPECT_EQ(ImagePixel(back, 0, 0) & 0xFFFFFFu, 0xFF0000u);
    EXPECT_EQ(ImagePixel(back, 5, 5) & 0xFFFFFFu, 0x00FF00u);
    DestroyImage(&back);

    std::filesystem::remove_all(save_ + "/images");
    Build(12);
    EXPECT_EQ(buffer, nullptr) << "a picture that cannot be written fails the snapshot";
}

// Parse expects nothing after an effect's name, so this test does not use it. It runs the effect's
// saver alone and looks for the resulting bytes inside the record.
TEST_F(SceneSnapshotWriter, EffectRecordFollowsItsNameAndTheRecordGoesOnAfterIt) {
    Run("CreateColor(\"box\", 1, 0, 0, 64, 64, #FF0000);");
    Run("DrawEffect(\"box\", 500, \"Mosaic\", 0, 1000, NULL);");
    SceneNode* n = Node("box");
    ASSERT_STREQ(n->EffectName, "Mosaic");
    std::vector<uint8_t> saved(4096, 0);
    ByteRecordWriter alone{saved.data(), saved.data() + saved.size()};
    ASSERT_EQ(FindEffectSaver("Mosaic")(n, &alone), 1);
    // The writer's Position marks the end of what was saved. The length is worked out before the
    // vector is cut to it.
    saved.resize(static_cast<size_t>(alone.Position - saved.data()));
    ASSERT_FALSE(saved.empty());
    Build();
    ASSERT_NE(buffer, nullptr);
    const uint8_t* rec = buffer + SceneSnapshotHeaderSize;
    Bytes tail;
    tail.I32(0).I32(1).Text("Mosaic"); // afterimage, effect
    tail.b.insert(tail.b.end(), saved.begin(), saved.end());
    tail.I32(0).I32(0); // sound, movie
    tail.I32(SlotToId(n->NodeSlots.TextSlot)).I32(SlotToId(n->NodeSlots.RenderSlot));
    tail.I32(SlotToId(n->NodeSlots.ActivateHook));
    const uint8_t* end = rec + NodeSnapshotSize;
    // The pattern runs from the afterimage word to the last slot identifier, so a match proves
    // that the sound and movie blocks directly follow the effect's own data.
    const uint8_t* at = std::search(rec, end, tail.b.begin(), tail.b.end());
    ASSERT_NE(at, end);
    // Only zeros may follow the match, which makes it the true end of the record.
    EXPECT_TRUE(std::all_of(at + tail.b.size(), end, [](uint8_t b) { return b == 0; }));
}

TEST_F(SceneSnapshotWriter, ActionBlocksAppearOnlyWhileTheirActionsRun) {
    Run("CreateColor(\"still\", 1, 0, 0, 10, 10, #FF0000);");
    Run("CreateColor(\"line\", 1, 0, 0, 10, 10, #FF0000);");
    Run("CreateColor(\"curve\", 1, 0, 0, 10, 10, #FF0000);");
    Run("Move(\"line\", 1000, 300, 200, NULL, NULL);");
    Run("Fade(\"line\", 1000, 0, NULL, NULL);");
    Run("BezierMove(\"curve\", 1000, (0,0){0,100}{100,100}(100,0), NULL, NULL);");
    const char* path = Node("curve")->MoveChannel.PathText;
    ASSERT_NE(path, nullptr);
    // Copied so that the comparison after Build has a text independent of the node.
    const std::string pathText = path;
    ASSERT_EQ(Node("line")->MoveChannel.PathText, nullptr);
    Build();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(Count(), 3u);
    struct Case {
        const char* Name;
        int32_t Actions[6];
        int32_t PathPresent;
    };
    // Columns are fade, zoom, move, rotate, shake and transition. The last number is PathPresent:
    // -1 with no move block, 0 for a straight move, 1 for a path.
    const Case cases[] = {
        {"still", {0, 0, 0, 0, 0, 0}, -1},
        {"line", {1, 0, 1, 0, 0, 0}, 0},
        {"curve", {0, 0, 1, 0, 0, 0}, 1},
    };
    for (uint32_t k = 0; k < 3; ++k) {
        const ParsedRecord r = Record(k);
        ASSERT_TRUE(r.Ok);
        EXPECT_TRUE(r.TailZero);
        EXPECT_EQ(r.Texts[2], cases[k].Name);
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(r.Actions[a], cases[k].Actions[a]) << cases[k].Name << " " << a;
        EXPECT_EQ(r.PathPresent, cases[k].PathPresent) << cases[k].Name;
        if (cases[k].PathPresent == 1) {
            // The stored length counts the characters without the four zero bytes that follow
            // them.
            EXPECT_EQ(r.PathLength, static_cast<int32_t>(pathText.size()));
            EXPECT_EQ(r.PathText, pathText);
        }
    }
}

TEST_F(SceneSnapshotWriter, OwnedCameraCubeAndFilmWriteTheirFieldsOthersOnlyAZeroWord) {
    Run("CreateColor(\"media\", 1, 0, 0, 10, 10, #FF0000);");
    SceneNode* n = Node("media");
    // Kept to be put back at the end, because the camera below lives on the stack and the node
    // must not hold it after the test.
    CameraRecord* inherited = n->CameraRecord;
    CameraRecord camera{n, 1, 10, 20, 30, 11, 21, 31, 45, -90, 180};
    auto* cube = static_cast<CubeObject*>(AllocBlock(sizeof(CubeObject)));
    ASSERT_NE(cube, nullptr);
    cube->Fov = 60;
    cube->X = 1;
    cube->Y = 2;
    cube->Z = 3;
    cube->ScaleX = 1000;
    cube->ScaleY = 500;
    cube->ScaleZ = 250;
    cube->TurnX = 4;
    cube->TurnY = 5;
    cube->TurnZ = 6;
    cube->AngleX = 1.5;
    cube->AngleY = -2.25;
    cube->AngleZ = 90;
    auto* film = static_cast<MoviePlayer*>(AllocBlock(sizeof(MoviePlayer)));
    ASSERT_NE(film, nullptr);
    film->Owner = n;
    film->State = 2;
    // A position wider than 32 bits shows the order of the halves: the record must hold 7 and then
    // 5.
    film->Position = (int64_t{5} << 32) | 7;
    n->CameraRecord = &camera;
    n->CubeObject = cube;
    n->MoviePlayer = film;
    n->NodeSlots.MovieSlot = StepMovie;
    Build();
    ASSERT_NE(buffer, nullptr);
    ParsedRecord r = Record(0);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.TailZero);
    const int32_t cameraWords[10] = {1, 10, 20, 30, 11, 21, 31, 45, -90, 180};
    const int32_t cubeWords[11] = {1, 60, 1, 2, 3, 1000, 500, 250, 4, 5, 6};
    const int32_t filmWords[5] = {1, 2, 7, 5, SlotIdStepMovie};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r.Camera[i], cameraWords[i]) << i;
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(r.Cube[i], cubeWords[i]) << i;
    // These angles are exact in binary and saved as bit patterns, so plain equality is right here.
    EXPECT_EQ(r.CubeAngles[0], 1.5);
    EXPECT_EQ(r.CubeAngles[1], -2.25);
    EXPECT_EQ(r.CubeAngles[2], 90.0);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.Movie[i], filmWords[i]) << i;

    camera.Owner = nullptr; // shared from a parent camera node
    film->Owner = nullptr;
    // The pointers are still set, but neither object names this node as its owner any more, so
    // each block shrinks to a zero word.
    Build();
    ASSERT_NE(buffer, nullptr);
    r = Record(0);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.TailZero);
    EXPECT_EQ(r.Camera[0], 0);
    EXPECT_EQ(r.Movie[0], 0);

    // The node must let go of all three objects before they are freed or go out of scope.
    n->CameraRecord = inherited;
    n->CubeObject = nullptr;
    n->MoviePlayer = nullptr;
    n->NodeSlots.MovieSlot = SlotIdle;
    FreeBlock(cube);
    FreeBlock(film);
}

// The contents of these blocks are skipped by Parse. Their sizes are proved indirectly: a wrong
// one would misplace the later presence words or leave bytes behind the end.
TEST_F(SceneSnapshotWriter, WindowMaskCameraAndTrailNodesWriteBlocksOfTheirSizes) {
    WriteSolidPng(folder_ + "/mask.png", 8, 8, 0xFFFFFF);
    Run("CreateWindow(\"w\", 5, 100, 100, 50, 50, TRUE);");
    Run("CreateCamera(\"w/cam\", 0, 0, 1000);");
    Run("CreateMask(\"m\", 1, 200, 100, \"mask.png\", TRUE);");
    Run("CreateColor(\"fg\", 1, 0, 0, 10, 10, #FF0000);");
    Run("SetBlur(\"fg\", TRUE, 2, 600, 120);");
    ASSERT_NE(Node("w")->ViewRegion, nullptr);
    ASSERT_NE(Node("m")->MaskBuffer, nullptr);
    ASSERT_EQ(Node("fg")->AfterimageTrail.TrailActive, 1);
    Build();
    ASSERT_NE(buffer, nullptr);
    ASSERT_EQ(Count(), 4u);
    struct Case {
        const char* Name;
        const char* Parent;
        int32_t Camera, Afterimage;
    };
    // Only the camera node itself has a camera block; the window above it writes 0.
    const Case cases[] = {{"w", "", 0, 0}, {"cam", "w", 1, 0}, {"m", "", 0, 0}, {"fg", "", 0, 1}};
    for (uint32_t k = 0; k < 4; ++k) {
        const ParsedRecord r = Record(k);
        ASSERT_TRUE(r.Ok) << k;
        EXPECT_TRUE(r.TailZero) << cases[k].Name << " ends where its layout ends";
        EXPECT_EQ(r.Texts[2], cases[k].Name);
        EXPECT_EQ(r.Texts[3], cases[k].Parent);
        EXPECT_EQ(r.Camera[0], cases[k].Camera) << cases[k].Name;
        EXPECT_EQ(r.Afterimage, cases[k].Afterimage) << cases[k].Name;
        EXPECT_EQ(r.Window, k == 0 ? 1 : 0) << cases[k].Name;
        EXPECT_EQ(r.Mask, k == 2 ? 1 : 0) << cases[k].Name;
    }
}

TEST_F(SceneSnapshotWriter, SoundBlockCarriesItsSevenValuesAndOnlyRunningFades) {
    Run("CreateColor(\"snd\", 1, 0, 0, 10, 10, #FF0000);");
    SceneNode* n = Node("snd");
    SoundChannel* c = AttachChannel(n);
    n->SoundChannel = c;
    Build();
    ASSERT_NE(buffer, nullptr);
    ParsedRecord r = Record(0);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.TailZero);
    ASSERT_EQ(r.Sound.Present, 1);
    // The values differ enough that two swapped fields would be noticed, and the negative pan
    // checks the sign.
    const int32_t values[7] = {3, 2, 800, 1100, -300, 123456, 1};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(r.Sound.Values[i], values[i]) << i;
    for (int32_t f : r.Sound.Fades)
        EXPECT_EQ(f, 0);

    // Any handle in place of the no-handle value makes the fade count as running. No thread is
    // started.
    c->PanFade.Thread = 5;
    c->PanFade.StartValue = -1000;
    c->PanFade.EndValue = 1000;
    c->PanFade.Duration = 2000;
    c->PanFade.Step = 3;
    c->PanFade.Position = 0x8000;
    std::strcpy(c->PanFade.EasingName, "ata");
    Build();
    ASSERT_NE(buffer, nullptr);
    r = Record(0);
    ASSERT_TRUE(r.Ok);
    EXPECT_TRUE(r.TailZero);
    EXPECT_EQ(r.Sound.Fades[0], 0);
    EXPECT_EQ(r.Sound.Fades[1], 1);
    EXPECT_EQ(r.Sound.Fades[2], 0);
    const int32_t fade[5] = {-1000, 1000, 2000, 3, 0x8000};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(r.Sound.FadeValues[i], fade[i]) << i;
    EXPECT_EQ(r.Sound.FadeEasing, "ata");

    c->Owner = nullptr; // a channel held for another node is not this node's sound
    Build();
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(Record(0).Sound.Present, 0);
    // Cleared before the delete, since the scene is torn down only later and would meet a dangling
    // pointer.
    n->SoundChannel = nullptr;
    delete c;
}

// Builds a text object by hand and checks which font is saved, how the inline block is named and
// how the current voice is found among the tags.
TEST_F(SceneSnapshotWriter, TextBlockNamesItsVoicesInlineBlockAndStartingFont) {
    Run("CreateColor(\"msg\", 1, 0, 0, 10, 10, #FF0000);");
    SceneNode* n = Node("msg");
    auto* t = static_cast<TextObject*>(AllocBlock(sizeof(TextObject)));
    ASSERT_NE(t, nullptr);
    t->InlineThread = plat::kNoHandle;
    t->StartFont.GlyphStyle = GlyphStyleAround;
    t->StartFont.TextColour = 0xFFFFFF;
    t->StartFont.OutlineColour = 0x102030;
    t->StartFont.LogFont.Height = -24;
    t->StartFont.LogFont.Weight = 700;
    t->StartFont.LogFont.Italic = 1;
    std::strcpy(t->StartFont.LogFont.FaceName, "Start Face");
    t->Font.LogFont.Height = -40; // changed by markup after the start
    std::strcpy(t->Font.LogFont.FaceName, "Later Face");
    // The record stores this block as its Identity, not as a pointer.
    t->InlineBlock = block_;
    SoundChannel* own = AttachChannel(n);
    SoundChannel* other = AttachChannel(nullptr);
    SoundChannel* ready = AttachChannel(nullptr);
    ready->State = 2;
    VoiceTag tags[3] = {};
    tags[0].Voice = ready;
    tags[1].Voice = other;
    tags[2].Voice = own;
    // The position in VoiceTags is what gets saved as the voice index. Of these two fixed tags
    // only one produces an entry, as the first case below shows.
    t->VoiceTags[3] = &tags[0];
    t->VoiceTags[5] = &tags[1];
    n->TextObject = t;

    struct Case {
        bool OwnHasTag;
        uint8_t OwnState;
        int32_t VoicePresent, VoiceIndex, Entries;
    };
    // With the tag at position 9 the playing channel gives index 9 and a second entry. Without it
    // the index is 2048. With state 0 no index is read, so the parser's -1 remains, and the tag
    // makes no entry.
    const Case cases[] = {
        {false, 3, 1, 2048, 1}, // no tag holds the node's channel
        {true, 3, 1, 9, 2},
        {true, 0, 0, -1, 1}, // a stopped channel is no current voice
    };
    for (const Case& c : cases) {
        t->VoiceTags[9] = c.OwnHasTag ? &tags[2] : nullptr;
        own->State = c.OwnState;
        n->SoundChannel = own;
        Build();
        ASSERT_NE(buffer, nullptr);
        const ParsedRecord r = Record(0);
        ASSERT_TRUE(r.Ok);
        EXPECT_TRUE(r.TailZero);
        EXPECT_EQ(r.TextPresent, 1);
        EXPECT_EQ(r.InlineBlock, block_->Identity);
        EXPECT_EQ(r.VoicePresent, c.VoicePresent);
        EXPECT_EQ(r.VoiceIndex, c.VoiceIndex);
        EXPECT_EQ(r.VoiceEntries, c.Entries);
    }
    // Looks at the snapshot of the last case. The font block begins at byte 8, after the context
    // number and the identity, and must hold the starting height -24 and face, not the later ones.
    const uint8_t* rec = buffer + SceneSnapshotHeaderSize;
    Bytes font;
    font.I32(1).I32(GlyphStyleAround).U32(0xFFFFFF).U32(0x102030).I32(-24).I32(700);
    font.U8(1).U8(0).U8(0).Text("Start Face");
    EXPECT_EQ(std::vector<uint8_t>(rec + 8, rec + 8 + font.b.size()), font.b);

    // The node drops the text object and the channel before they are released. The tags are a
    // local array and need no release.
    n->TextObject = nullptr;
    n->SoundChannel = nullptr;
    FreeBlock(t);
    delete own;
    delete other;
    delete ready;
}

// The composited node is created first, so its record and cache file come before the record that
// fails. The empty folder afterwards shows that a failed snapshot takes its cache files back.
TEST_F(SceneSnapshotWriter, RecordTooLargeForItsSlotFailsTheSnapshotAndLeavesNoCacheFiles) {
    Run("CreateAnimation(\"s\", 1, 0, 0, \"red16.png\");");
    Run("LoadImage(\"src\", \"green4.png\");");
    Run("SetComposite(\"s\", 4, 4, \"src\");");
    Run("CreateColor(\"long\", 1, 0, 0, 10, 10, #FF0000);");
    Run("BezierMove(\"long\", 1000, (0,0){0,100}{100,100}(100,0), NULL, NULL);");
    MoveChannel& m = Node("long")->MoveChannel;
    ASSERT_NE(m.PathText, nullptr);
    char* const kept = m.PathText;
    // The path alone fills the whole slot, so it cannot fit together with the other fields.
    std::string huge(NodeSnapshotSize, '1');
    m.PathText = huge.data();
    Build();
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(CacheFiles().empty());

    std::vector<uint8_t> record(NodeSnapshotSize, 0);
    // Called directly, the node writer reports the same overflow by returning 0 instead of 1.
    EXPECT_EQ(WriteNodeSnapshot(record.data(), Node("long"), 7), 0);

    // The node still points at this string's storage, whose text now ends at half a slot, so the
    // pointer need not be set again.
    huge.resize(NodeSnapshotSize / 2);
    Build();
    EXPECT_NE(buffer, nullptr) << "a long path that fits is written";
    // The node gets its own path back, because the long text belongs to the local string and must
    // not be released by the scene.
    m.PathText = kept;
}

} // namespace
} // namespace q2
