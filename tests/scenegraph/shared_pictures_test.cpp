// Pictures other nodes show: when the node that owns a picture is given a new one (SetImage, or
// an effect's surface in place of its sprite) while a texture, a mask, a scroll bar's knob or a
// node holding it as its image shows it, those nodes lose it as on the owner's deletion: they
// stop drawing it and nothing reads the freed picture afterwards (the ASan build checks the
// reads). Nodes showing other pictures keep theirs.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "graphics/effect_states.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "scene_support.h"
#include "scenegraph/effect_node.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/node_commands.h"
#include "scenegraph/node_creation.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/scrollbar.h"
#include "scenegraph/timed_actions.h"

namespace q2 {
namespace {

constexpr int32_t Key = 41;
// An effect that runs on through a test case however slowly the machine lets the case go: its end
// is always the case's own doing.
constexpr int32_t LastingEffectMs = 3600000;

SceneNode* Find(const char* path) {
    return FindNodeByPath(FindTreeFirstNode(Key), path);
}

NodeCreateArgs At(const char* path, const char* x, const char* y) {
    return NodeCreateArgs{Key, path, "", "Create();", 1, x, y};
}

// The owner of the picture: a sprite node over a picture of its own, or an undrawn image node.
struct OwnerKind {
    const char* what;
    int (*make)(const char* path);
};

int MakeSpriteOwner(const char* path) {
    return CreateSpriteNode(CreateBlankSprite(40, 30, 0xC08040, 255), At(path, "100", "100"));
}

int MakeImageOwner(const char* path) {
    return LoadImageNode(CreateImage(40, 30, 0xC08040, 255), At(path, nullptr, nullptr));
}

const OwnerKind Owners[] = {{"a sprite node", MakeSpriteOwner}, {"an image node", MakeImageOwner}};

// A node showing the picture of the node at `owner`, as the statements make it from a node's
// name; `shows` tells whether it still holds the picture in any way.
struct ViewerKind {
    const char* what;
    int (*make)(const char* path, const char* owner);
    bool (*shows)(const SceneNode* viewer);
};

Image* PictureOf(const char* owner) {
    return FindNodeImage(owner, "", Key);
}

bool ShowsSprite(const SceneNode* viewer) {
    return viewer->Sprite != nullptr || viewer->NodeSlots.RenderSlot != SlotIdle;
}

const ViewerKind Viewers[] = {
    {"a texture",
     [](const char* path, const char* owner) {
         return CreateSpriteNode(CreateSpriteForImage(PictureOf(owner)), At(path, "300", "200"));
     },
     ShowsSprite},
    {"a mask",
     [](const char* path, const char* owner) {
         return CreateMaskNode("TRUE", CreateSpriteForImage(PictureOf(owner)),
                               At(path, "300", "200"));
     },
     [](const SceneNode* viewer) { return viewer->MaskBuffer != nullptr || ShowsSprite(viewer); }},
    {"a scroll bar's knob",
     [](const char* path, const char* owner) {
         return CreateScrollbarNode(300, 200, 500, 200, 100, "HORIZONTAL",
                                    CreateSpriteForImage(PictureOf(owner)),
                                    At(path, nullptr, nullptr));
     },
     [](const SceneNode* viewer) {
         return viewer->ScrollbarRecord != nullptr || ShowsSprite(viewer);
     }},
    {"a node holding it as its image",
     [](const char* path, const char* owner) {
         if (!CreateNameNode(path, "", Key, ""))
             return 0;
         Find(path)->Image = PictureOf(owner);
         return 1;
     },
     [](const SceneNode* viewer) { return viewer->Image != nullptr; }},
};

// How the owner's picture goes while the owner stays.
struct Replacement {
    const char* what;
    bool spriteOnly; // only a node with a sprite can have it replaced this way
    void (*replace)(const char* owner);
};

const Replacement Replacements[] = {
    {"SetImage with a new picture", false,
     [](const char* owner) {
         EXPECT_EQ(SetNodeImage(owner, Key, CreateImage(20, 20, 0x2040C0, 255)), 1);
     }},
    {"SetImage with another node's picture", false,
     [](const char* owner) {
         ASSERT_EQ(MakeSpriteOwner("source"), 1);
         LockScene();
         EXPECT_EQ(SetNodeImage(owner, Key, PictureOf("source")), 1);
         UnlockScene();
     }},
    {"an effect's surface in place of its sprite", true,
     [](const char* owner) {
         LockScene();
         AdoptNodeSprite(Find(owner), CreateBlankSprite(60, 60, 0, 0));
         UnlockScene();
     }},
};

class SharedPictures : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_TRUE(test::StartSceneWithoutFrames()); }
    static void TearDownTestSuite() { test::StopEngineForScene(); }
    void SetUp() override { ASSERT_EQ(AddNodeTree(Key), 1); }
    void TearDown() override {
        RemoveNodeTree(Key);
        EXPECT_EQ(MainDrawList.Head.Next, nullptr);
    }
    // Every node draws, as while a script waits; drawing a frame reads every picture shown.
    void Frame() { test::DrawLockedFrame(); }
    test::BackBuffer buffer_;
};

TEST_F(SharedPictures, NodesShowingAReplacedPictureLoseItAndTheOthersKeepTheirs) {
    for (const OwnerKind& owner : Owners)
        for (const ViewerKind& viewer : Viewers)
            for (const Replacement& way : Replacements) {
                if (way.spriteOnly && owner.make == MakeImageOwner)
                    continue;
                SCOPED_TRACE(std::string(owner.what) + " with " + viewer.what + ", " + way.what);
                ASSERT_EQ(owner.make("owner"), 1);
                ASSERT_EQ(owner.make("other"), 1);
                ASSERT_EQ(viewer.make("viewer", "owner"), 1);
                ASSERT_EQ(viewer.make("keeper", "other"), 1);
                SceneNode* shower = Find("viewer");
                SceneNode* keeper = Find("keeper");
                const Image* before = PictureOf("owner");
                Frame();
                ASSERT_TRUE(viewer.shows(shower));
                way.replace("owner");
                EXPECT_NE(PictureOf("owner"), before);
                EXPECT_FALSE(viewer.shows(shower)) << "left showing the freed picture";
                EXPECT_EQ(shower->Saveable, 0);
                EXPECT_TRUE(viewer.shows(keeper));
                EXPECT_EQ(keeper->Saveable, 1);
                EXPECT_EQ(PictureOf("keeper"), PictureOf("other"));
                // The viewer is changed and drawn again: nothing of it reaches the old picture.
                SetNodeTone("NEGAPOSI", "viewer", Key);
                SetNodeTone("NEGAPOSI", "keeper", Key);
                Frame();
                DeleteNodes("*", Key);
            }
}

// The picture a viewer holds, drawn or not.
const Image* HeldPicture(const SceneNode* viewer) {
    return viewer->Sprite ? viewer->Sprite->Picture : viewer->Image;
}

// While a distortion runs, the node shows a work picture the effect draws, and a node made from
// the node's picture then shows that one. The work picture goes when the effect ends (stopped,
// followed by another effect, or with its node): every viewer of it then shows the owner's own
// picture again, as after a wave, which draws without a work picture; with its node, the viewer
// loses it.
TEST_F(SharedPictures, NodesShowingADistortedPictureShowTheOwnersPictureWhenTheDistortionEnds) {
    const char* const effects[] = {"Mosaic", "LowWave", "Ripple", "Spiral"};
    struct Ending {
        const char* what;
        bool ownerGoes;
        void (*end)();
    };
    const Ending endings[] = {
        {"stopped", false,
         [] {
             LockScene();
             EndNodeEffect(Find("owner"));
             UnlockScene();
         }},
        {"followed by another effect", false,
         [] {
             EXPECT_EQ(
                 DrawNodeEffect("owner", Key, 1000, "Mosaic", 1, 8, nullptr, nullptr, nullptr), 1);
         }},
        {"with its node", true, [] { EXPECT_EQ(DeleteNodes("owner", Key), 1); }},
    };
    for (const char* effect : effects)
        for (const Ending& ending : endings)
            for (const ViewerKind& viewer : Viewers) {
                SCOPED_TRACE(std::string(effect) + " " + ending.what + ", with " + viewer.what);
                ASSERT_EQ(MakeSpriteOwner("owner"), 1);
                const Image* own = PictureOf("owner");
                ASSERT_EQ(DrawNodeEffect("owner", Key, LastingEffectMs, effect, 1, 8, nullptr,
                                         nullptr, nullptr),
                          1);
                ASSERT_NE(Find("owner")->EffectState, nullptr);
                Frame();
                ASSERT_EQ(viewer.make("viewer", "owner"), 1);
                SceneNode* shower = Find("viewer");
                Frame();
                ASSERT_TRUE(viewer.shows(shower));
                ASSERT_NE(Find("owner")->EffectState, nullptr);
                ending.end();
                const Image* held = HeldPicture(shower);
                if (ending.ownerGoes) {
                    EXPECT_EQ(held, nullptr) << "left holding the freed picture";
                } else {
                    ASSERT_NE(Find("owner"), nullptr);
                    // A following effect keeps the owner's own picture beside its work picture.
                    EXPECT_EQ(held, own) << "not showing the owner's own picture";
                    EXPECT_TRUE(viewer.shows(shower));
                }
                SetNodeTone("NEGAPOSI", "viewer", Key);
                Frame();
                DeleteNodes("*", Key);
            }
}

// A node that shows another node's picture and is given a picture of its own: the picture it
// showed stays with its owner and every other node that shows it.
TEST_F(SharedPictures, AViewerGivenAPictureOfItsOwnLeavesTheSharedOneAlone) {
    ASSERT_EQ(MakeSpriteOwner("owner"), 1);
    const Image* shared = PictureOf("owner");
    ASSERT_EQ(Viewers[0].make("first", "owner"), 1);
    ASSERT_EQ(Viewers[0].make("second", "owner"), 1);
    Frame();
    EXPECT_EQ(SetNodeImage("first", Key, CreateImage(20, 20, 0x2040C0, 255)), 1);
    EXPECT_EQ(PictureOf("owner"), shared);
    EXPECT_EQ(PictureOf("second"), shared);
    EXPECT_EQ(Find("second")->Saveable, 1);
    EXPECT_NE(PictureOf("first"), shared);
    SetNodeTone("NEGAPOSI", "second", Key);
    Frame();
    // Toning a viewer gave it a copy of its own; the owner's picture is untouched.
    EXPECT_NE(PictureOf("second"), shared);
    EXPECT_EQ(PictureOf("owner"), shared);
}

// The owner of a distorted picture deleted by one pattern with a node before it: at the effect's
// end during the deletion the viewer shows the owner's own picture for a moment, and loses it
// with the owner, whose deletion finds it among the nodes it must clear.
TEST_F(SharedPictures, AViewerOfADistortedPictureLosesItWhenItsOwnerGoesAmongOthers) {
    for (const char* effect : {"Mosaic", "Ripple", "Spiral"})
        for (const ViewerKind& viewer : Viewers) {
            SCOPED_TRACE(std::string(effect) + ", with " + viewer.what);
            ASSERT_EQ(MakeSpriteOwner("o1"), 1);
            ASSERT_EQ(MakeSpriteOwner("o2"), 1);
            ASSERT_EQ(
                DrawNodeEffect("o2", Key, LastingEffectMs, effect, 1, 8, nullptr, nullptr, nullptr),
                1);
            ASSERT_EQ(viewer.make("viewer", "o2"), 1);
            Frame();
            ASSERT_TRUE(viewer.shows(Find("viewer")));
            ASSERT_NE(Find("o2")->EffectState, nullptr);
            EXPECT_EQ(DeleteNodes("o*", Key), 1);
            ASSERT_EQ(Find("o2"), nullptr);
            EXPECT_EQ(HeldPicture(Find("viewer")), nullptr) << "left holding the freed picture";
            SetNodeTone("NEGAPOSI", "viewer", Key);
            Frame();
            DeleteNodes("*", Key);
        }
}

// SetImage of a node under a mosaic, a ripple or a spiral, with a viewer made meanwhile: the effect
// ends, the node shows the new picture from then on (the end of the effect gives nothing back over
// it), and the viewer loses what it showed, as on any replacement.
TEST_F(SharedPictures, SetImageUnderADistortionGivesTheNewPictureForGood) {
    for (const char* effect : {"Mosaic", "Ripple", "Spiral"})
        for (const ViewerKind& viewer : Viewers) {
            SCOPED_TRACE(std::string(effect) + ", with " + viewer.what);
            ASSERT_EQ(MakeSpriteOwner("owner"), 1);
            ASSERT_EQ(DrawNodeEffect("owner", Key, LastingEffectMs, effect, 1, 8, nullptr, nullptr,
                                     nullptr),
                      1);
            ASSERT_EQ(viewer.make("viewer", "owner"), 1);
            Frame();
            ASSERT_NE(Find("owner")->EffectState, nullptr);
            EXPECT_EQ(SetNodeImage("owner", Key, CreateImage(20, 20, 0x2040C0, 255)), 1);
            EXPECT_EQ(Find("owner")->EffectState, nullptr);
            EXPECT_FALSE(viewer.shows(Find("viewer")));
            for (int i = 0; i < 3; ++i)
                Frame();
            const Image* shown = PictureOf("owner");
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->original_width, 20);
            EXPECT_EQ(ImagePixel(shown, 5, 5) & 0xFFFFFFu, 0x2040C0u);
            DeleteNodes("*", Key);
        }
}

// Pixels of a picture, row by row within its width.
std::vector<uint32_t> PixelsOf(const Image* picture) {
    std::vector<uint32_t> pixels;
    for (int y = 0; picture && y < picture->original_height; ++y)
        for (int x = 0; x < picture->original_width; ++x)
            pixels.push_back(ImagePixel(picture, x, y));
    return pixels;
}

// Gives the picture of the node at the path pixels of their own, each one different.
void PaintBands(const char* path) {
    Image* picture = PictureOf(path);
    for (int y = 0; y < picture->original_height; ++y)
        for (int x = 0; x < picture->original_width; ++x)
            SetImagePixel(picture, x, y,
                          0xFF000000u | static_cast<uint32_t>(x * 6) << 16 |
                              static_cast<uint32_t>(y * 8) << 8 | static_cast<uint32_t>(x ^ y));
}

// SetImage that gives a node its own picture, named by the node or by a texture made from it, of
// a sprite node or an image node, alone or as one match of a pattern that goes on to a further
// node: the node shows the same pixels afterwards (a copy of the picture it had), the node after
// it gets a copy too, and the texture loses what it borrowed, as on any replacement. Nothing reads
// the picture that went (the ASan build checks).
TEST_F(SharedPictures, ANodeGivenItsOwnPictureKeepsItsPixels) {
    const char* const sources[] = {"p", "t"};
    const char* const patterns[] = {"p", "p*"};
    for (const OwnerKind& owner : Owners)
        for (const char* source : sources)
            for (const char* pattern : patterns) {
                SCOPED_TRACE(std::string(owner.what) + ", SetImage(\"" + pattern + "\", " + source +
                             ")");
                ASSERT_EQ(owner.make("p"), 1);
                ASSERT_EQ(owner.make("p2"), 1);
                PaintBands("p");
                ASSERT_EQ(Viewers[0].make("t", "p"), 1);
                Frame();
                const Image* before = PictureOf("p");
                const std::vector<uint32_t> pixels = PixelsOf(before);
                LockScene();
                EXPECT_EQ(SetNodeImage(pattern, Key, PictureOf(source)), 1);
                UnlockScene();
                EXPECT_NE(PictureOf("p"), before);
                EXPECT_EQ(PixelsOf(PictureOf("p")), pixels);
                EXPECT_EQ(PictureOf("p")->owner, Find("p"));
                if (pattern[1] == '*') {
                    EXPECT_EQ(PixelsOf(PictureOf("p2")), pixels);
                    EXPECT_NE(PictureOf("p2"), PictureOf("p"));
                }
                EXPECT_FALSE(Viewers[0].shows(Find("t"))) << "the texture kept the old picture";
                Frame();
                DeleteNodes("*", Key);
            }
}

// A pattern over owners whose pictures no node, one node or several nodes show (textures,
// masks, knobs, nodes holding them): SetImage takes each replaced picture from every node that
// shows it, and no other node loses anything; a tone of them leaves every viewer showing the
// owner's picture.
TEST_F(SharedPictures, APatternOverManyOwnersReachesEveryViewerOfEach) {
    const int viewerCounts[] = {0, 1, 3, 0, 2, 4};
    std::vector<std::pair<std::string, const ViewerKind*>> viewers;
    size_t kind = 0;
    for (int i = 0; i < 6; ++i) {
        const std::string owner = "o" + std::to_string(i);
        ASSERT_EQ(Owners[i % 2].make(owner.c_str()), 1);
        for (int k = 0; k < viewerCounts[i]; ++k, ++kind) {
            const ViewerKind& v = Viewers[kind % std::size(Viewers)];
            const std::string name = "v" + std::to_string(i) + "_" + std::to_string(k);
            ASSERT_EQ(v.make(name.c_str(), owner.c_str()), 1) << name;
            viewers.emplace_back(name, &v);
        }
    }
    // Of a picture the pattern does not reach.
    ASSERT_EQ(MakeSpriteOwner("spare"), 1);
    ASSERT_EQ(Viewers[0].make("keeper", "spare"), 1);
    Frame();
    EXPECT_EQ(SetNodeTone("NEGAPOSI", "o*", Key), 1);
    for (const auto& [name, v] : viewers) {
        const int owner = name[1] - '0';
        EXPECT_TRUE(v->shows(Find(name.c_str()))) << name;
        EXPECT_EQ(HeldPicture(Find(name.c_str())), PictureOf(("o" + std::to_string(owner)).c_str()))
            << name;
    }
    Frame();
    EXPECT_EQ(SetNodeImage("o*", Key, CreateImage(20, 20, 0x2040C0, 255)), 1);
    for (const auto& [name, v] : viewers)
        EXPECT_FALSE(v->shows(Find(name.c_str()))) << name << " left showing the freed picture";
    EXPECT_TRUE(Viewers[0].shows(Find("keeper")));
    EXPECT_EQ(Find("keeper")->Saveable, 1);
    Frame();
    DeleteNodes("*", Key);
}

} // namespace
} // namespace q2
