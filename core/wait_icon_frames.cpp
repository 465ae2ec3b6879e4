/*
 * Builds the two lists of click-wait icon sprites from System.ini and takes them down again.
 * LoadWaitIcons keeps the ini buffer only while both keys are parsed; each key gives a name
 * pattern and a count, from which numbered image files are loaded into a null-terminated array.
 * The sprites keep pointers to the clip rectangles inside the frames record, so that record must
 * stay in place as long as they are used. FreeWaitIcons relies on the same terminators.
 */
#include "core/wait_icon_frames.h"

#include <cstdlib>
#include <cstring>

#include "core/file_object.h"
#include "core/heap.h"
#include "core/name_pattern.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"

namespace q2 {

WaitIconFrames WaitIcons;

namespace {

// Reads one "pattern#count" key into a null-terminated list. 0 only when the list cannot be
// allocated; a missing or malformed key leaves the list null.
int load_icon_list(const char* ini, const char* key, Sprite*** list, ByteClipRect* clip) {
    *list = nullptr;
    char value[260];
    if (!ReadIniValue(ini, IniSectionIcon, key, value, sizeof(value), IniText))
        return 1;
    char* hash = std::strchr(value, '#');
    if (!hash || !IsIntegerText(hash + 1))
        return 1;
    *hash = '\0';
    int count = std::atoi(hash + 1);
    if (count < 0)
        count = 0;
    if (count > 4096)
        count = 4096; // a frame list, not an allocation size anyone meant
    // One slot more than count for the terminator, so a count of 0 still gives a valid empty list.
    auto* sprites = static_cast<Sprite**>(AllocBlock(sizeof(Sprite*) * (count + 1)));
    if (!sprites)
        return 0;
    int loaded = 0;
    // Tries one number more than count: "icon#3" tries frames 0 to 3 and stops after three
    // sprites, so numbering may start at 0 or 1.
    for (int frame = 0; frame <= count && loaded < count; ++frame) {
        char name[260];
        if (!FormatNumberedName(name, sizeof(name), value, frame))
            break;
        Sprite* sprite = CreateSpriteFromFile(name);
        if (!sprite)
            continue;
        sprite->Clip24 = clip;
        sprite->Clip32 = clip;
        sprites[loaded++] = sprite;
    }
    sprites[loaded] = nullptr;
    *list = sprites;
    return 1;
}

void free_icon_list(Sprite*** list) {
    if (!*list)
        return;
    for (Sprite** entry = *list; *entry; ++entry) {
        Sprite* sprite = *entry;
        sprite->SpriteDestroy(&sprite);
    }
    FreeBlock(*list);
    *list = nullptr;
}

} // namespace

int LoadWaitIcons(WaitIconFrames* frames) {
    std::memset(frames, 0, sizeof(*frames));
    FileObject ini;
    if (!OpenFileObject(&ini, "./system/System.ini") || !ini.FileOpLoad(&ini)) {
        ReleaseFileObject(&ini);
        return 0;
    }
    int ok =
        load_icon_list(ini.DataBuffer, "icon_line", &frames->LineWaitIcons,
                       &frames->LineIconClip) &&
        load_icon_list(ini.DataBuffer, "icon_page", &frames->PageWaitIcons, &frames->PageIconClip);
    ReleaseFileObject(&ini);
    return ok;
}

void FreeWaitIcons(WaitIconFrames* frames) {
    free_icon_list(&frames->LineWaitIcons);
    free_icon_list(&frames->PageWaitIcons);
}

} // namespace q2
