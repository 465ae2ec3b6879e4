/*
 * Builds, holds and releases the sprites of the menu strip in one static record. LoadControlBar
 * works through a table of image runs and then the cursor frames, and sets Enabled last; a failure
 * on the way destroys what was made and clears the record. Enabled then decides whether a release
 * or a scroll restart has anything to do. Each sprite points back at clip rectangles inside its
 * slot, so the record must stay in place while its sprites live.
 */
#include "core/control_bar.h"

#include "core/file_object.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "graphics/image.h"
#include "graphics/sprite_transform.h"
#include "platform/clock.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace q2 {

namespace {

ControlBar g_bar;

constexpr const char* kImageFolder = "./Data/ctrl/";
constexpr int32_t kStripHeight = 30;
constexpr int32_t kSliderBarX = 178;
constexpr int32_t kScrollStep = 0x4000; // a quarter frame, 16.16

// A numbered run of images: pattern with one %02d, first number 01.
struct ImageRun {
    ControlBarImage* slots;
    int count;
    // A pattern without a conversion goes with a count of 1; snprintf then ignores the number and
    // the pattern is the file name itself.
    const char* pattern;
    int32_t x;
    int32_t y;
};

int enabled_in_ini() {
    char value[260];
    return ReadSystemIniText(IniSectionMenu, "enable", value, sizeof value) && IsTrueText(value);
}

// Accepts an empty slot, which free_all needs after a load that stopped halfway, and leaves the
// pointer null so that a second call does nothing.
void destroy_slot(ControlBarImage& slot) {
    if (slot.Picture && slot.Picture->SpriteDestroy)
        slot.Picture->SpriteDestroy(&slot.Picture);
    slot.Picture = nullptr;
}

// Every slot of the record, in loading order.
template <typename Fn> void for_each_slot(ControlBar& bar, Fn fn) {
    // Each image field of ControlBar has to be named here: free_all reaches sprites only through
    // this walk, so one left out would never be destroyed.
    fn(bar.Background);
    fn(bar.SliderBar);
    fn(bar.SliderThumb);
    for (auto& slot : bar.Auto)
        fn(slot);
    for (auto& slot : bar.Normal)
        fn(slot);
    for (auto& slot : bar.Speed)
        fn(slot);
    for (auto& slot : bar.Save)
        fn(slot);
    for (auto& slot : bar.Load)
        fn(slot);
    fn(bar.Button1);
    fn(bar.Button2);
    for (auto& slot : bar.Movie)
        fn(slot);
    for (auto& slot : bar.Wait)
        fn(slot);
    for (auto& slot : bar.Cursor)
        fn(slot);
}

void free_all(ControlBar& bar) {
    for_each_slot(bar, destroy_slot);
}

// The slot must already hold a sprite. One without an image gets rectangles of zero size.
void set_clips(ControlBarImage& slot, int32_t x, int32_t y) {
    const Image* image = slot.Picture->Picture;
    const int32_t width = image ? image->width : 0;
    const int32_t height = image ? image->height : 0;
    // Horizontal values are in bytes, vertical ones in rows: x = 72 becomes 216 here and 288 for
    // 4-byte pixels.
    slot.Clip24 = {x * 3, y, width * 3, height};
    slot.Clip32 = {x * 4, y, width * 4, height};
    slot.Picture->Clip24 = &slot.Clip24;
    slot.Picture->Clip32 = &slot.Clip32;
}

// A sprite with a transform needs the projection redone as well, since setting X and Y alone would
// leave the transform at its old place.
void place(ControlBarImage& slot, int32_t x, int32_t y) {
    slot.Picture->X = x;
    slot.Picture->Y = y;
    if (slot.Picture->Transform)
        ProjectSprite(slot.Picture->Transform, nullptr, kStripHeight, x, y);
}

int load_run(const ImageRun& run) {
    for (int i = 0; i < run.count; ++i) {
        char name[32];
        // File numbers start at 01 while slots start at 0, so the 15 Auto slots take at01.png to
        // at15.png.
        std::snprintf(name, sizeof name, run.pattern, i + 1);
        if (!LoadControlBarImage(run.slots[i], name, run.x, run.y))
            return 0;
    }
    return 1;
}

// The wait-cursor frames are plain sprites with clip rectangles of their own, not placed.
int load_cursor_frames(ControlBar& bar) {
    for (int i = 0; i < ControlBarCursorFrames; ++i) {
        char path[64];
        std::snprintf(path, sizeof path, "%scs%02d.png", kImageFolder, i + 1);
        ControlBarImage& slot = bar.Cursor[i];
        slot.Picture = CreateSpriteFromFile(path);
        if (!slot.Picture)
            return 0;
        set_clips(slot, 0, 0);
    }
    return 1;
}

} // namespace

ControlBar& ControlBarState() {
    return g_bar;
}

int MenuStripEnabled() {
    return g_bar.Enabled ? 1 : 0;
}

// Picture is overwritten without destroying what it held, so the slot should be empty on entry.
// After a failed load it is null.
int LoadControlBarImage(ControlBarImage& slot, const char* name, int32_t x, int32_t y) {
    if (!name)
        return 0;
    const std::string path = std::string(kImageFolder) + name;
    slot.Picture = CreateSpriteFromFile(path.c_str());
    if (!slot.Picture)
        return 0;
    set_clips(slot, x, y);
    place(slot, x, y);
    return 1;
}

int LoadControlBar() {
    // Null slots are what let free_all run after a partial load. Sprites of an earlier load must
    // be released before this, as their pointers are dropped here.
    g_bar = ControlBar{};
    if (!enabled_in_ini())
        return 1;
    ControlBar& bar = g_bar;
    const ImageRun runs[] = {
        {&bar.Background, 1, "br.png", 0, 0},
        {&bar.SliderBar, 1, "slbr.png", kSliderBarX, 6},
        {&bar.SliderThumb, 1, "sltb.png", kSliderBarX + 43, 2},
        {bar.Auto, ControlBarAutoFrames, "at%02d.png", 72, 6},
        {bar.Normal, ControlBarNormalFrames, "nr%02d.png", 72, 6},
        {bar.Speed, ControlBarSpeedFrames, "ct%02d.png", 157, 6},
        {bar.Save, ControlBarSaveFrames, "sv%02d.png", 338, 6},
        {bar.Load, ControlBarLoadFrames, "ld%02d.png", 388, 6},
        {&bar.Button1, 1, "bt01.png", 438, 7},
        {&bar.Button2, 1, "bt02.png", kSliderBarX, 7},
        {bar.Movie, ControlBarMovieFrames, "mv%02d.jpg", 39, 1},
        {bar.Wait, ControlBarWaitFrames, "wt%02d.jpg", 39, 1},
    };
    for (const ImageRun& run : runs) {
        if (!load_run(run)) {
            // The sprites go first, because clearing the record loses the only pointers to them.
            free_all(bar);
            bar = ControlBar{};
            return 0;
        }
    }
    if (!load_cursor_frames(bar)) {
        free_all(bar);
        bar = ControlBar{};
        return 0;
    }
    bar.SliderShown = 1;
    bar.IconFrame = 1;
    bar.WaitFrame = 0;
    bar.LastTick = plat::TimeMs();
    bar.Enabled = 1;
    return 1;
}

int ReleaseControlBar() {
    // With Enabled at 0 there is nothing to free: a failed load has already cleaned up after
    // itself.
    if (g_bar.Enabled)
        free_all(g_bar);
    g_bar.Enabled = 0;
    return 1;
}

int StartControlBarScroll() {
    if (!g_bar.Enabled)
        return 1;
    g_bar.WaitFrame = 0;
    g_bar.ScrollPosition = 0;
    g_bar.ScrollStep = kScrollStep;
    // The shift drops the 16 fraction bits, so four steps of 0x4000 are needed to move x by one;
    // at the restart x is 0.
    const int32_t x = g_bar.ScrollPosition >> 16;
    for (ControlBarImage& slot : g_bar.Cursor)
        if (slot.Picture)
            place(slot, x, 0);
    return 1;
}

} // namespace q2
