// The writer of the frames buffer: one fixed-size record per saved node of the main draw list,
// in creation order. Nodes are named by per-snapshot identities (1, 2, 3... in creation order),
// pictures made at run time go to cache files beside the frames file, and a record that does not
// fit its slot or whose picture cannot be written makes the whole snapshot fail.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/heap.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "graphics/cube_renderer.h"
#include "graphics/effects.h"
#include "graphics/image.h"
#include "graphics/image_cache.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "platform/fs.h"
#include "scenegraph/camera_record.h"
#include "scenegraph/draw_list.h"
#include "scenegraph/mask_buffer.h"
#include "scenegraph/movie_player.h"
#include "scenegraph/node_slots.h"
#include "scenegraph/render_thread.h"
#include "scenegraph/scene_node.h"
#include "scenegraph/scene_snapshot.h"
#include "scenegraph/snapshot_stream.h"
#include "scenegraph/view_region.h"
#include "scripting/script_context.h"
#include "sound/sound_channel.h"
#include "text/text_object.h"

namespace q2 {

namespace {

// Turns the saved nodes of the main draw list into one heap block for a save slot. Both public
// builders go through one shared routine, which locks the scene, fixes the node order, takes a
// zeroed block and runs a NodeRecordWriter over each node in turn. The writer's sections form one
// chain of tests on a shared cursor, so the first write that fails ends the record and, through
// it, the build. SnapshotBuild travels along with the order that gives identities and the list of
// picture files to delete on failure. Sections carry no tags, so their order and widths are the
// format.
constexpr uint8_t SnapshotMagic[4] = {'Q', 'M', 'S', 'F'};
// One past the last glyph index, so it can't be mistaken for a real glyph (0 to TextGlyphCapacity
// - 1).
constexpr int32_t NoVoiceGlyph = TextGlyphCapacity;

// NotSaved overrides Saveable: a node with both set is left out. Both places that collect nodes
// use this test, which keeps their identities in agreement.
bool IsSavedNode(const SceneNode* node) {
    return node && node->Saveable && node->NotSaved == 0;
}

// The saved nodes of the main draw list in creation order; index + 1 is a node's identity.
struct SnapshotBuild {
    // Borrowed node pointers. The builder fills and uses them while it holds the scene lock, and
    // they must not be kept beyond that.
    std::vector<SceneNode*> Order;
    std::vector<std::string> WrittenFiles; // cache files of this build, removed when it fails
    bool StagedPictures = false;           // cache files go under their staged names
};

// Sorts a copy and leaves the draw list as it is, unlike the builder, which reorders the list
// itself. Nodes with equal CreationSequence keep their draw-list order because the sort is stable.
std::vector<SceneNode*> SavedNodesInCreationOrder() {
    std::vector<SceneNode*> nodes;
    for (DrawListEntry* e = MainDrawList.Head.Next; e && e->Node; e = e->Next)
        if (IsSavedNode(e->Node))
            nodes.push_back(e->Node);
    std::stable_sort(nodes.begin(), nodes.end(), [](const SceneNode* a, const SceneNode* b) {
        return a->CreationSequence < b->CreationSequence;
    });
    return nodes;
}

// A node that is not among the saved ones gives 0, the same as no node, so a link to an unsaved
// node is stored as no link. The third node of the order is at offset 2 and gets identity 3.
int32_t IdentityIn(const std::vector<SceneNode*>& order, const SceneNode* node) {
    if (!node)
        return 0;
    auto it = std::find(order.begin(), order.end(), node);
    return it == order.end() ? 0 : static_cast<int32_t>(it - order.begin()) + 1;
}

// Writes one record; every Put stops at the slot's end, and the first element that does not fit
// ends the record.
class NodeRecordWriter {
  public:
    // The cursor's end is this record's own end, so a long record can't run into the next one. The
    // order is held by reference and must outlive the writer; build may be null.
    NodeRecordWriter(uint8_t* start, SceneNode* node, int slot,
                     const std::vector<SceneNode*>& order, SnapshotBuild* build)
        : w_{start, start + NodeSnapshotSize}, node_(node), slot_(slot), order_(order),
          build_(build) {}

    // The order of these calls is the layout of the record, so moving one changes the format for
    // whoever reads it. Evaluation stops at the first false, so after a failure no later section
    // runs and no further picture file is made.
    int Write() {
        const bool ok = Header() && Font() && Texts() && Placement() && Camera() && Cube() &&
                        Window() && Mask() && SpriteItem() && ImageItem() && TextItem() &&
                        Actions() && Afterimage() && Effect() && Sound() && Movie() && Slots();
        return ok ? 1 : 0;
    }

  private:
    bool I32(int32_t v) { return PutI32(&w_, v) != 0; }
    bool U32(uint32_t v) { return PutU32(&w_, v) != 0; }
    bool U16(uint16_t v) { return PutU16(&w_, v) != 0; }
    bool U8(uint8_t v) { return PutU8(&w_, v) != 0; }
    bool F64(double v) { return PutDouble(&w_, v) != 0; }
    bool Text(const char* text, size_t width) { return PutText(&w_, text, width) != 0; }
    // A text field of the node, read no further than its array even when it lacks a terminator.
    template <size_t N> bool Field(const char (&field)[N], size_t width) {
        return Text(field, std::min(N, width));
    }
    // Values before the failing one are already in the buffer, so a false result means a partly
    // written group and the record has to be given up.
    bool I32s(std::initializer_list<int32_t> values) {
        for (int32_t v : values)
            if (!I32(v))
                return false;
        return true;
    }
    bool Rect(const RegionRect& r) { return I32s({r.X, r.Y, r.Width, r.Height}); }
    bool Rect(const ByteClipRect& r) { return I32s({r.Left, r.Top, r.Width, r.Height}); }
    int32_t Id(const SceneNode* node) const { return IdentityIn(order_, node); }

    // The saved part of a transform; a missing one is written as a zero block.
    bool Transform(const SpriteTransform* t) {
        // The zero block has the same length as a real transform. No presence word is needed, and
        // whatever follows stays at the same distance.
        SpriteTransform zero{};
        if (!t)
            t = &zero;
        if (!I32(t->CornerCount))
            return false;
        for (const auto& corner : t->Corners)
            for (double c : corner)
                if (!F64(c))
                    return false;
        if (!I32s({t->Width, t->Height}))
            return false;
        // Sixteen values go out: four of U, then V, ScreenX and ScreenY. The cast keeps the bit
        // pattern, so -1 is stored as 65535 and comes back as -1 when read as a signed 16-bit
        // value.
        for (const int16_t* row : {t->U, t->V, t->ScreenX, t->ScreenY})
            for (int i = 0; i < 4; ++i)
                if (!U16(static_cast<uint16_t>(row[i])))
                    return false;
        return F64(t->Reserved0[0]) && F64(t->Reserved0[1]) && F64(t->Depth) &&
               I32s({t->Angles[0], t->Angles[1], t->Angles[2], t->Scales[0], t->Scales[1],
                     t->Scales[2]}) &&
               F64(t->AnchorX) && F64(t->AnchorY) && F64(t->Reserved1);
    }

    // A node in the order has an identity of at least 1. It is 0 only when the record of a node
    // outside the saved set is asked for.
    bool Header() { return I32(NodeTreeKey(node_)) && I32(Id(node_)); }

    bool Font() {
        const TextObject* text = node_->TextObject;
        if (!text)
            return I32(0);
        // The settings the layout began with: markup inside the text may have changed the
        // record's font since.
        const LayoutStartFont& f = text->StartFont;
        return I32(1) && I32(f.GlyphStyle) && U32(f.TextColour) && U32(f.OutlineColour) &&
               I32(f.LogFont.Height) && I32(f.LogFont.Weight) && U8(f.LogFont.Italic) &&
               U8(f.LogFont.Underline) && U8(f.LogFont.StrikeOut) &&
               Field(f.LogFont.FaceName, FaceWidth);
    }

    // Stores the path of the node's parent, got by cutting the node's own name and the slash
    // before it off the full path. With path "a/b/c" and name "c", length goes 5, then 4, then 3
    // at the slash, leaving "a/b".
    bool Texts() {
        char path[PathWidth] = {};
        // A path that can't be built is stored as empty and does not fail the record.
        if (!NodePath(node_, path, sizeof path))
            path[0] = 0;
        size_t length = std::strlen(path);
        // Name may fill its array without a terminator, so its length is measured within the
        // array.
        const size_t own = strnlen(node_->Name, sizeof node_->Name);
        // These lengths are unsigned. Without the comparison, a path shorter than the name would
        // wrap to a huge length and the terminator would be written far outside the buffer.
        length = length > own ? length - own : 0;
        if (length > 0 && path[length - 1] == '/')
            --length;
        path[length] = 0;
        return Field(node_->CreatorStatement, StatementWidth) &&
               Field(node_->ObjectFolder, NameWidth) && Field(node_->Name, NameWidth) &&
               Text(path, PathWidth) && Field(node_->Alias, NameWidth);
    }

    // Focus neighbours are pointers, which mean nothing in a later run, so their identities are
    // stored. A neighbour may come later in the order than this node, which is why links can only
    // be joined once the nodes exist.
    bool Placement() {
        const SceneNode* n = node_;
        return I32s({Id(n), Id(n->FocusLeft), Id(n->FocusRight), Id(n->FocusUp),
                     Id(n->FocusDown), n->Locked, n->Disused, n->Hideable, n->ChoiceFlag,
                     n->ZOrder, n->Reserved, n->Propagate, n->X, n->Y, n->Z, n->OriginX,
                     n->OriginY, n->OriginZ});
    }

    // Written by the record's owner alone. A node that merely points at another node's camera
    // record stores the 0 word, so the camera is saved once.
    bool Camera() {
        const CameraRecord* c = node_->CameraRecord;
        if (!c || c->Owner != node_)
            return I32(0);
        return I32s({1, c->BaseX, c->BaseY, c->BaseZ, c->X, c->Y, c->Z, c->AngleX, c->AngleY,
                     c->AngleZ});
    }

    // Here presence alone decides, with no owner test as for the camera or the window. The three
    // angles are doubles and therefore follow the integer list separately.
    bool Cube() {
        const CubeObject* c = node_->CubeObject;
        if (!c)
            return I32(0);
        return I32s({1, c->Fov, c->X, c->Y, c->Z, c->ScaleX, c->ScaleY, c->ScaleZ, c->TurnX,
                     c->TurnY, c->TurnZ}) &&
               F64(c->AngleX) && F64(c->AngleY) && F64(c->AngleZ);
    }

    // The owner test works as in Camera. The transform is a member of the region, so it always
    // exists and is never replaced by the zero block.
    bool Window() {
        const ViewRegion* r = node_->ViewRegion;
        if (!r || r->Owner != node_)
            return I32(0);
        return I32s({1, r->X, r->Y, r->Width, r->Height}) && Rect(r->Bounds) &&
               Rect(r->Visible) && Rect(r->Clip) && Rect(r->ClipBytes24) &&
               Rect(r->ClipBytes32) && Transform(&r->Transform);
    }

    bool Mask() {
        const MaskBuffer* m = node_->MaskBuffer;
        if (!m || m->Owner != node_)
            return I32(0);
        // A mask without a sprite still writes a full transform block, filled with zeros, so the
        // section has one length whenever its first word is 1.
        return I32(1) && Transform(m->Sprite ? m->Sprite->Transform : nullptr);
    }

    // The cache file of a run-time picture and its cache name in the record. The same picture
    // seen twice in one record keeps its first file.
    bool CacheName(const Image* image) {
        // RuntimePart calls this with a non-null picture only, so the null starting value makes
        // the first picture count as new. The memory lasts for one record: when the sprite's
        // picture is also the node's Image, both sections name one file, while another node
        // showing it gets a file of its own.
        if (image != cached_image_) {
            // While the program is quitting no further picture is started. The record fails, and
            // with it the whole snapshot.
            if (Core.QuitFlag)
                return false;
            char path[FilePathCapacity + 64] = {};
            if (!MakeImageCachePath(path, sizeof path, Settings.SavePath, slot_))
                return false;
            // The record names the picture by its own name either way.
            const bool staged = build_ && build_->StagedPictures;
            if (!(staged ? WriteStagedImageFile(path, image) : WriteImageFile(path, image)))
                return false;
            // The list holds the path that was really written, which for a staged build differs
            // from the name in the record. Otherwise the cleanup after a failure would look for
            // the wrong file.
            if (build_)
                build_->WrittenFiles.push_back(staged ? StagedSavePath(path) : std::string(path));
            std::snprintf(cached_name_, sizeof cached_name_, "%s", CacheNameOf(path).c_str());
            // Set last, once the file and the name are both ready, so a failed attempt is not
            // remembered as a finished one.
            cached_image_ = image;
        }
        return Text(cached_name_, CacheNameWidth);
    }

    // The run-time word, and for a run-time picture its format and cache name.
    bool RuntimePart(const Image* image, bool eligible) {
        // The word is written even when it is 0, so a reader knows whether a format and a cache
        // name follow.
        const bool runtime = eligible && image && (image->format & ImageRuntimeFlag);
        if (!I32(runtime ? 1 : 0))
            return false;
        return !runtime || (U16(image->format) && CacheName(image));
    }

    // No picture still gives two words, both 0, so the length stays the same.
    bool Codes(const Image* image) {
        return image ? I32(image->shade_code) && U32(image->tone_code) : I32s({0, 0});
    }

    // How much is stored about the picture depends on who owns it. Borrowed from elsewhere: 0,
    // then the codes. Owned by the node but with OwnsImage 0: 1, 0, codes. Owned, OwnsImage set
    // and made at run time: 1, 1, format, cache name, codes.
    bool SpriteItem() {
        const Sprite* s = node_->Sprite;
        if (!s)
            return I32(0);
        if (!(I32s({1, Id(s->Owner), s->OwnsImage, s->X, s->Y}) && U8(s->Opacity) &&
              U32(s->BlendMode) && Transform(s->Transform)))
            return false;
        const Image* image = s->Picture;
        const bool owned = image && image->owner == node_;
        if (!I32(owned ? 1 : 0))
            return false;
        if (owned && !RuntimePart(image, s->OwnsImage != 0))
            return false;
        return Codes(image);
    }

    // A picture owned by another node is stored as absent here. For an owned one no OwnsImage test
    // applies, so the run-time flag in its format decides alone.
    bool ImageItem() {
        const Image* image = node_->Image;
        if (!image || image->owner != node_)
            return I32(0);
        return I32(1) && RuntimePart(image, true) && Codes(image);
    }

    // The state is loaded once, so both comparisons judge the same value even if another thread
    // changes it in between. States 0 and 2 count as not sounding.
    static bool VoiceSounds(const SoundChannel* c) {
        const uint8_t state = c->State.load();
        return state != 0 && state != 2;
    }

    bool TextItem() {
        const TextObject* t = node_->TextObject;
        if (!t)
            return I32(0);
        if (!I32s({1, t->FinishRequest, t->BacklogAppend, t->ShowWaitIcons, t->LastTextTaken,
                   t->GlyphsSinceWait, t->CurrentGlyph, t->PendingPageClear, 0}))
            return false;
        // Both tables go out at full capacity whatever the length of the text, which makes this
        // the same size for each text node.
        for (const int32_t* table : {t->ClickWaitState, t->ExtraWait})
            for (int i = 0; i < TextGlyphCapacity; ++i)
                if (!I32(table[i]))
                    return false;
        if (!I32s({t->InlineGlyph, static_cast<int32_t>(t->InlineThread),
                   t->InlineBlock ? t->InlineBlock->Identity : 0}))
            return false;
        // If the node's own channel is also the voice of a glyph, the first such glyph's index is
        // stored, which lets the two be recognised as one channel. NoVoiceGlyph says that the
        // channel is in use but belongs to no glyph.
        const SoundChannel* own = node_->SoundChannel;
        if (own && own->State.load() != 0) {
            int32_t index = NoVoiceGlyph;
            for (int i = 0; i < TextGlyphCapacity; ++i) {
                if (t->VoiceTags[i] && t->VoiceTags[i]->Voice == own) {
                    index = i;
                    break;
                }
            }
            if (!I32s({1, index}))
                return false;
        } else if (!I32(0)) {
            return false;
        }
        // One entry per glyph position, so an entry's place tells its glyph. A missing tag, a tag
        // without a voice and a voice that is not sounding all take a single 0 word.
        for (int i = 0; i < TextGlyphCapacity; ++i) {
            const VoiceTag* tag = t->VoiceTags[i];
            const SoundChannel* c = tag ? tag->Voice : nullptr;
            if (!c || !VoiceSounds(c)) {
                if (!I32(0))
                    return false;
                continue;
            }
            if (!(I32(1) && U8(c->State.load()) &&
                  I32s({c->Volume.load(), c->Frequency, c->Pan,
                        static_cast<int32_t>(c->ReadPosition.load()), c->SuspendFlag})))
                return false;
        }
        return true;
    }

    // A block behind its presence word (written by body), or the 0 word alone.
    template <typename Body> bool Block(bool present, const Body& body) {
        // The body writes the leading 1 itself. A new body that leaves it out would have its first
        // value read as the presence word.
        return present ? body() : I32(0);
    }

    static bool Idle(NodeStepSlot slot) { return slot == nullptr || slot == SlotIdle; }

    // The action slot decides whether a block is written, not the channel: values left in a
    // channel whose slot is idle are ignored. The lambdas only describe the blocks; writing
    // happens in the final chain, in the order fade, zoom, move, rotate, shake, transition.
    bool Actions() {
        const NodeSlots& s = node_->NodeSlots;
        const FadeChannel& f = node_->FadeChannel;
        const ZoomChannel& z = node_->ZoomChannel;
        const MoveChannel& m = node_->MoveChannel;
        const RotateChannel& r = node_->RotateChannel;
        const ShakeChannel& k = node_->ShakeChannel;
        const TransitionChannel& t = node_->TransitionChannel;
        const auto fade = [&] {
            return I32(1) && U8(f.StartOpacity) && U8(f.TargetOpacity) &&
                   I32s({static_cast<int32_t>(f.TableIndex), f.Step, f.Duration, f.FrameCount}) &&
                   Field(f.EasingName, EasingWidth);
        };
        const auto zoom = [&] {
            return I32s({1, z.StartScaleX, z.StartScaleY, z.TargetScaleX, z.TargetScaleY,
                         static_cast<int32_t>(z.TableIndex), z.Step, z.Duration, z.FrameCount}) &&
                   Field(z.EasingName, EasingWidth);
        };
        const auto move = [&] {
            if (!(I32s({1, m.StartX, m.StartY, m.StartZ, m.TargetX, m.TargetY, m.TargetZ,
                        static_cast<int32_t>(m.TableIndex), m.Step, m.Duration, m.FrameCount}) &&
                  Field(m.EasingName, EasingWidth)))
                return false;
            // The path has a presence word of its own inside the move block, because a move may
            // have a start and a target and no path.
            if (!m.PathText)
                return I32(0);
            const size_t length = std::strlen(m.PathText);
            // The length is checked before it is narrowed to 32 bits. The stored count leaves out
            // the terminator while the text includes it: a path of 20 characters gives the word 20
            // and a text 21 wide.
            return length < NodeSnapshotSize && I32(1) && I32(static_cast<int32_t>(length)) &&
                   Text(m.PathText, length + 1);
        };
        const auto rotate = [&] {
            return I32s({1, r.StartAngleX, r.StartAngleY, r.StartAngleZ, r.TargetAngleX,
                         r.TargetAngleY, r.TargetAngleZ, static_cast<int32_t>(r.TableIndex),
                         r.Step, r.Duration, r.FrameCount}) &&
                   Field(r.EasingName, EasingWidth);
        };
        const auto shake = [&] {
            return I32s({1, k.StartAmplitudeX, k.StartAmplitudeY, k.EndAmplitudeX,
                         k.EndAmplitudeY, static_cast<int32_t>(k.TableIndex), k.Step,
                         k.Duration, k.FrameCount, k.Sign, k.LastOffsetX, k.LastOffsetY,
                         k.IntervalMs}) &&
                   Field(k.EasingName, EasingWidth);
        };
        const auto transition = [&] {
            return I32s({1, t.StartThreshold, t.EndThreshold, static_cast<int32_t>(t.TableIndex),
                         t.Step}) &&
                   F64(t.RampScale) && I32s({t.Duration, t.FrameCount}) &&
                   Field(t.RuleName, RuleWidth) && Field(t.EasingName, EasingWidth);
        };
        return Block(!Idle(s.FadeSlot), fade) && Block(!Idle(s.ZoomSlot), zoom) &&
               Block(!Idle(s.MoveSlot), move) && Block(!Idle(s.RotateSlot), rotate) &&
               Block(!Idle(s.ShakeSlot), shake) && Block(!Idle(s.TransitionSlot), transition);
    }

    bool Afterimage() {
        const AfterimageTrail& a = node_->AfterimageTrail;
        if (!a.TrailActive)
            return I32(0);
        if (!I32s({1, a.CopyCount, a.CopyOpacity, a.LagMs, a.MoveLag, a.RotateLag, a.ZoomLag,
                   a.CopyX[0], a.CopyX[1], a.CopyX[2], a.CopyX[3], a.CopyY[0], a.CopyY[1],
                   a.CopyY[2], a.CopyY[3]}))
            return false;
        // Four transforms are written whatever CopyCount says. Without a transform array they are
        // four zero blocks, so an active trail has one fixed size.
        for (int i = 0; i < 4; ++i)
            if (!Transform(a.CopyTransforms ? &a.CopyTransforms[i] : nullptr))
                return false;
        return true;
    }

    bool Effect() {
        if (!node_->EffectName[0])
            return I32(0);
        if (!(I32(1) && Field(node_->EffectName, EffectWidth)))
            return false;
        // The saver appends to this record's cursor, so its data shares the same space limit and
        // must come straight after the name. An effect with no saver is stored by name alone, and
        // a saver that returns 0 fails the record.
        const EffectSaveFn saver = FindEffectSaver(node_->EffectName);
        return !saver || saver(node_, &w_) != 0;
    }

    // A thread handle marks a running fade; without one a single 0 word is enough. The caller
    // holds the channel's FadeGuard while the fields are read.
    bool FadeEntry(const FadeRecord& f) {
        if (f.Thread == plat::kNoHandle)
            return I32(0);
        return I32s({1, f.StartValue, f.EndValue, f.Duration, f.Step,
                     static_cast<int32_t>(f.Position)}) &&
               Field(f.EasingName, EasingWidth);
    }

    bool Sound() {
        SoundChannel* c = node_->SoundChannel;
        if (!c || c->Owner != node_)
            return I32(0);
        if (!(I32(1) && U8(c->State.load()) &&
              I32s({c->LoopCount.load(), c->Volume.load(), c->Frequency, c->Pan,
                    static_cast<int32_t>(c->ReadPosition.load()), c->SuspendFlag})))
            return false;
        // Held until the function returns, so all three fades are read under one lock and belong
        // to the same moment for anyone who changes them under this guard.
        plat::MutexGuard guard(c->FadeGuard);
        return FadeEntry(c->VolumeFade) && FadeEntry(c->PanFade) && FadeEntry(c->FrequencyFade);
    }

    bool Movie() {
        const MoviePlayer* m = node_->MoviePlayer;
        if (!m || m->Owner != node_)
            return I32(0);
        // The 64-bit position is split into two words, low half first. A position of 0x100000005
        // is stored as 5 and then 1.
        const uint64_t position = static_cast<uint64_t>(m->Position);
        return I32s({1, m->State, static_cast<int32_t>(position & 0xFFFFFFFFu),
                     static_cast<int32_t>(position >> 32),
                     SlotToId(node_->NodeSlots.MovieSlot)});
    }

    // Slots hold function addresses, which may differ from run to run, so ids are stored in their
    // place. The action slots are missing here because the blocks in Actions stand for them, and
    // the movie's slot goes out with the movie.
    bool Slots() {
        const NodeSlots& s = node_->NodeSlots;
        return I32s({SlotToId(s.TextSlot), SlotToId(s.RenderSlot), SlotToId(s.ActivateHook)});
    }

    SnapshotWriter w_;
    SceneNode* node_;
    int slot_;
    const std::vector<SceneNode*>& order_;
    // Null when a single record is written outside a build. Pictures then go under their plain
    // names and no list of files is kept.
    SnapshotBuild* build_;
    const Image* cached_image_ = nullptr;
    char cached_name_[CacheNameWidth] = {};
};

// Lowest byte first, whatever the machine's byte order. The size of a one-node snapshot, 102416 or
// 0x19010, becomes the bytes 10 90 01 00.
void PutHeaderWord(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

// Works out the order of all saved nodes again on each call, so writing many nodes this way costs
// a sort apiece. It takes no lock, so the caller must keep the scene from changing meanwhile.
int WriteNodeSnapshot(uint8_t* slot_start, SceneNode* node, int slot) {
    if (!slot_start || !node)
        return 0;
    const std::vector<SceneNode*> order = SavedNodesInCreationOrder();
    return NodeRecordWriter(slot_start, node, slot, order, nullptr).Write();
}

namespace {

uint8_t* build_scene_snapshot(int slot, uint32_t* size, bool staged_pictures) {
    // Cleared first, so each failing return leaves the caller a length of 0 beside the null
    // pointer.
    if (size)
        *size = 0;
    // The lock spans everything from the ordering to the last record. A node added or removed in
    // between would shift the identities that earlier records already use.
    LockScene();
    SortDrawListByCreation();
    SnapshotBuild build;
    build.StagedPictures = staged_pictures;
    for (DrawListEntry* e = MainDrawList.Head.Next; e && e->Node; e = e->Next)
        if (IsSavedNode(e->Node))
            build.Order.push_back(e->Node);
    // Computed in 64 bits because the header's size word has 32. At 102400 bytes a node, 41943
    // nodes still fit; one more passes UINT32_MAX and is refused before anything is allocated.
    const uint64_t total =
        uint64_t{SceneSnapshotHeaderSize} + uint64_t{NodeSnapshotSize} * build.Order.size();
    uint8_t* buffer = total <= UINT32_MAX ? static_cast<uint8_t*>(AllocBlock(total)) : nullptr;
    if (!buffer) {
        UnlockScene();
        return nullptr;
    }
    // Records seldom fill their space, and the writer does not touch what is left over, so the
    // zeros here are what ends up in each unused tail.
    std::memset(buffer, 0, total);
    std::memcpy(buffer, SnapshotMagic, 4);
    PutHeaderWord(buffer + 4, SaveFileMarker);
    PutHeaderWord(buffer + 8, static_cast<uint32_t>(total));
    PutHeaderWord(buffer + 12, static_cast<uint32_t>(build.Order.size()));
    bool complete = true;
    for (size_t k = 0; k < build.Order.size() && complete; ++k) {
        // The place follows from the index alone: record 2 starts at 16 + 2 x 102400 = 204816.
        uint8_t* const record = buffer + SceneSnapshotHeaderSize + k * NodeSnapshotSize;
        complete = NodeRecordWriter(record, build.Order[k], slot, build.Order, &build).Write() == 1;
    }
    // The rest deals with the buffer and the files, not with nodes, so the scene is released
    // before any file is deleted.
    UnlockScene();
    if (!complete) {
        // A cut record would load as a broken scene: the save fails and leaves no cache files.
        for (const std::string& file : build.WrittenFiles)
            plat::RemoveFile(file);
        FreeBlock(buffer);
        return nullptr;
    }
    if (size)
        *size = static_cast<uint32_t>(total);
    return buffer;
}

} // namespace

uint8_t* BuildSceneSnapshot(int slot, uint32_t* size) {
    return build_scene_snapshot(slot, size, false);
}

uint8_t* BuildStagedSceneSnapshot(int slot, uint32_t* size) {
    return build_scene_snapshot(slot, size, true);
}

} // namespace q2
