/*
 * Keeps a log of text as one flat run of codes in which characters, line breaks and marked voice
 * blocks follow one another. InitBacklog must succeed first, since appending, saving and the line
 * queries work on the log in TheBacklog. Appended text goes through AppendBacklogEntry, which
 * breaks lines while writing and keeps LineCount and Column in step with the codes. A save record
 * carries those codes out, and RestoreBacklog rebuilds the counters from them as far as it can.
 * ResetBacklog empties the log but keeps its icons; FreeBacklog gives up everything.
 */
#include "text/backlog.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/byte_order.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "core/heap.h"
#include "core/input_events.h"
#include "core/packed_container.h"
#include "core/system_settings.h"
#include "core/text_helpers.h"
#include "core/window_procs.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/sprite_transform.h"
#include "sound/sound_channel.h"
#include "text/backlog_record.h"
#include "text/text_settings.h"
#include "text/voice_tag.h"

namespace q2 {

Backlog* TheBacklog = nullptr;

void PlaceBacklogIcon(Backlog* log, int row, int state, int32_t y) {
    Sprite* sprite = log->IconSprites[row][state];
    if (!sprite)
        return;
    sprite->Y = y;
    // The sprite's clip pointers lead to this entry, so the clip must move with the sprite or the
    // icon would be cut at its old place.
    log->IconClips[row][state].Top = y;
    ProjectSprite(sprite->Transform, nullptr, BacklogScreenRows, sprite->X, sprite->Y);
}

namespace {

constexpr char RecordMagic[4] = {'Q', 'M', 'S', 'B'};

constexpr int32_t IconLeft = 60;
constexpr int NameSize = 260;

// Fills a file-name pattern with one integer conversion (%d, %i or %u with an optional 0 flag
// and width; %% for a percent sign). Anything else in the pattern is refused: it comes from
// System.ini and never reaches a formatter.
bool format_frame_name(const char* pattern, int value, char* out, int outSize) {
    // Builds the whole name before touching the output, so a refused pattern leaves the caller's
    // buffer as it was. With value 7, "%03d" gives "007", "%3d" gives two blanks and a 7, and "%d"
    // gives "7".
    std::string name;
    int conversions = 0;
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            name += *p;
            continue;
        }
        ++p;
        if (*p == '%') {
            name += '%';
            continue;
        }
        const bool zero = *p == '0';
        if (zero)
            ++p;
        int width = 0;
        // Reading stops once the width reaches 100, which keeps the number from overflowing; the
        // check below then refuses it.
        while (*p >= '0' && *p <= '9' && width < 100)
            width = width * 10 + (*p++ - '0');
        // A lone percent sign at the end of the pattern is refused here too: p then stands on the
        // terminator, and going round the loop again would step past it.
        if ((*p != 'd' && *p != 'i' && *p != 'u') || ++conversions > 1 || width >= 100)
            return false;
        std::string digits = std::to_string(value);
        if (static_cast<int>(digits.size()) < width)
            digits.insert(0, static_cast<size_t>(width) - digits.size(), zero ? '0' : ' ');
        name += digits;
    }
    // A pattern without a conversion would give the same name for every frame, so it is refused.
    // The size test leaves room for the terminator.
    if (conversions != 1 || static_cast<int>(name.size()) >= outSize)
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// The icon frames of icon_voice ("pattern#count"); the list stays absent without such a value.
void load_icon_frames(Backlog* log, const char* ini) {
    char value[NameSize] = {};
    if (!ReadIniValue(ini, IniSectionBacklog, "icon_voice", value, sizeof value, IniText))
        return;
    // Cuts the value in two at the first '#': the pattern before it, the count behind it. On a
    // missing or malformed count the function returns with no list set, and make_icon_sprites
    // takes that as a log without icons.
    char* hash = std::strchr(value, '#');
    if (!hash || !IsIntegerText(hash + 1))
        return;
    *hash = '\0';
    const long count = std::strtol(hash + 1, nullptr, 10);
    if (count < 0 || count > 1024)
        return;
    // One slot more than the count, for the null at which the walks over the list stop.
    auto** frames = static_cast<Image**>(AllocBlock(sizeof(Image*) * (count + 1)));
    if (!frames)
        return;
    long loaded = 0;
    // Tries the numbers 0 to count, one more than needed, so frames may be numbered from 0 or from
    // 1. With a count of 3 and no image 0, images 1, 2 and 3 still fill the list. Missing images
    // leave no gap, because only loaded ones advance the index.
    for (long i = 0; i <= count && loaded < count; ++i) {
        char name[NameSize];
        if (!format_frame_name(value, static_cast<int>(i), name, sizeof name))
            break;
        if (Image* image = LoadImageByName(name))
            frames[loaded++] = image;
    }
    log->IconFrames = frames;
}

// A sprite per row and icon state whose image exists, placed and projected. 0 when one cannot
// be made.
int make_icon_sprites(Backlog* log) {
    if (!log->IconFrames)
        return 1;
    for (int row = 0; row < BacklogRows; ++row) {
        const int32_t y = BacklogRowTopNormal + BacklogRowHeight * row;
        for (int state = 0; state < BacklogIconStates && log->IconFrames[state]; ++state) {
            Image* image = log->IconFrames[state];
            Sprite* sprite = CreateSpriteForImage(image);
            if (!sprite)
                return 0;
            // The rows share one image per state, so no sprite may release it; FreeBacklog does
            // that through IconFrames.
            sprite->OwnsImage = 0;
            sprite->X = IconLeft;
            // Horizontal values are four times the pixel value, so a left edge of 60 becomes 240,
            // while the vertical ones stay in rows.
            log->IconClips[row][state] = {IconLeft * 4, y, 4 * image->width, image->height};
            sprite->Clip24 = &log->IconClips[row][state];
            sprite->Clip32 = &log->IconClips[row][state];
            log->IconSprites[row][state] = sprite;
            PlaceBacklogIcon(log, row, state, y);
        }
    }
    return 1;
}

// Never reads beyond the limit, so text that fills its array without a terminator is measured
// correctly.
size_t bounded_length(const char* text, size_t limit) {
    size_t n = 0;
    while (n < limit && text[n] != '\0')
        ++n;
    return n;
}

size_t free_codes(const Backlog* log) {
    return static_cast<size_t>(BacklogCapacity) - BacklogCodeCount(log);
}

// Does not check for room: callers compare what they need with free_codes first.
void write_code(Backlog* log, BacklogCode code) {
    *log->WritePosition++ = code;
}

void write_bytes(Backlog* log, const char* bytes, size_t length) {
    // The cast keeps bytes above 127 positive. Where char is signed, 0x82 would otherwise be
    // stored as a negative number.
    for (size_t i = 0; i < length; ++i)
        write_code(log, static_cast<unsigned char>(bytes[i]));
}

} // namespace

void ClearBacklogRows(Backlog* log, bool cells) {
    std::memset(log->RowHasVoice, 0, sizeof log->RowHasVoice);
    std::memset(log->RowVoicePlayed, 0, sizeof log->RowVoicePlayed);
    std::memset(log->RowIconState, 0, sizeof log->RowIconState);
    if (cells)
        std::memset(log->CellBitmap, 0, sizeof log->CellBitmap);
}

// The result counts codes, not bytes, and includes breaks and voice blocks.
size_t BacklogCodeCount(const Backlog* log) {
    return static_cast<size_t>(log->WritePosition - log->Codes);
}

// Builds the new log before releasing a previous one, so a failed allocation or an unreadable ini
// leaves the old log in use. If the sprites fail after that, no log remains.
int InitBacklog() {
    auto* log = static_cast<Backlog*>(AllocBlock(sizeof(Backlog)));
    if (!log)
        return 0;
    log->WritePosition = log->Codes;
    FileObject ini;
    if (!OpenFileObject(&ini, SystemIniPath) || !ini.FileOpLoad(&ini) || !ini.DataBuffer) {
        ReleaseFileObject(&ini);
        FreeBlock(log);
        return 0;
    }
    ReadIniValue(ini.DataBuffer, IniSectionBacklog, "script", log->ScriptPath,
                 BacklogScriptPathSize, IniText);
    load_icon_frames(log, ini.DataBuffer);
    ReleaseFileObject(&ini);
    FreeBacklog();
    // Must be set before the sprites are made, because FreeBacklog cleans up a half-built set
    // through this pointer.
    TheBacklog = log;
    if (!make_icon_sprites(log)) {
        FreeBacklog();
        return 0;
    }
    log->LastDragX = BacklogNoDrag;
    log->LastDragY = BacklogNoDrag;
    log->RowTop = BacklogRowTopNormal;
    log->Ready = 1;
    // A press asks the view what it shows under the pointer.
    RegisterPressTargetSource(BacklogIconTargetsAt);
    return 1;
}

// Clears the pointer afterwards, so it can be called again with no channel present.
void DestroyReplayChannel(Backlog* log) {
    if (log->ReplayChannel && log->ReplayChannel->DestroySlot)
        log->ReplayChannel->DestroySlot(&log->ReplayChannel);
    log->ReplayChannel = nullptr;
}

int FreeBacklog() {
    Backlog* log = TheBacklog;
    if (!log)
        return 0;
    // Sprites go first: their clip pointers lead into the log's own block, which is freed last.
    for (auto& row : log->IconSprites)
        for (Sprite*& sprite : row)
            if (sprite && sprite->SpriteDestroy)
                sprite->SpriteDestroy(&sprite);
    if (log->IconFrames) {
        for (Image** frame = log->IconFrames; *frame; ++frame)
            if ((*frame)->destroy)
                (*frame)->destroy(frame);
        FreeBlock(log->IconFrames);
    }
    DestroyReplayChannel(log);
    FreeBlock(log);
    TheBacklog = nullptr;
    return 1;
}

int ResetBacklog() {
    Backlog* log = TheBacklog;
    if (!log)
        return 1;
    // Clears just the used part, and has to run before WritePosition is rewound, since the length
    // comes from it.
    std::memset(log->Codes, 0, BacklogCodeCount(log) * sizeof(BacklogCode));
    log->WritePosition = log->Codes;
    log->LastDragX = BacklogNoDrag;
    log->LastDragY = BacklogNoDrag;
    log->LineCount = 0;
    log->Column = 0;
    log->ScrollOffset = 0;
    log->Visible = 0;
    log->Changed = 0;
    ClearBacklogRows(log, true);
    DestroyReplayChannel(log);
    // A backlog node shows the lines until its area is drawn again without them.
    InvalidateBacklogRows();
    return 1;
}

int AppendBacklogCodes(Backlog* log, int32_t code, const VoiceTag* voice,
                       BacklogCharacterTest lineStartForbidden,
                       BacklogCharacterTest lineEndForbidden) {
    const char* voiceClass = voice ? voice->Class : nullptr;
    const char* path = voice && voice->Voice ? voice->Voice->Path : "";
    return AppendBacklogEntry(log, code, voiceClass, path, lineStartForbidden, lineEndForbidden);
}

// Writes an optional voice block and an optional character, either both or neither: the room is
// checked before the first code goes in. A null class means no voice, and code 0 means no
// character. Returns 0 when the log is full, leaving it unchanged.
int AppendBacklogEntry(Backlog* log, int32_t code, const char* voiceClass, const char* voicePath,
                       BacklogCharacterTest lineStartForbidden,
                       BacklogCharacterTest lineEndForbidden) {
    const bool voice = voiceClass != nullptr;
    size_t classLength = 0;
    size_t pathLength = 0;
    size_t needed = 0;
    if (voice) {
        classLength = bounded_length(voiceClass, VoiceTagClassSize);
        pathLength = voicePath ? bounded_length(voicePath, FilePathCapacity) : 0;
        // The 4 stands for the two marks and two field codes around the texts. A class of 2 bytes
        // and a path of 5 need 11 codes, and 13 with a character.
        needed += 4 + classLength + pathLength;
    }
    if (code != 0)
        needed += 2; // the character and the break a full line adds behind it
    if (needed > free_codes(log))
        return 0;
    if (voice) {
        write_code(log, BacklogVoiceMark);
        write_code(log, BacklogVoiceField);
        write_bytes(log, voiceClass, classLength);
        write_code(log, BacklogVoiceField);
        write_bytes(log, voicePath, pathLength);
        write_code(log, BacklogVoiceMark);
    }
    if (code != 0) {
        auto written = static_cast<BacklogCode>(code);
        const bool hasLast = log->WritePosition != log->Codes;
        const BacklogCode last = hasLast ? log->WritePosition[-1] : 0;
        if (hasLast && (last == BacklogLineBreak || last == BacklogWrapBreak) &&
            lineStartForbidden(code)) {
            // A character that may not open a line joins the line that just ended.
            log->WritePosition[-1] = written;
            --log->LineCount;
            written = BacklogSoftBreak;
        } else if (hasLast && written == BacklogLineBreak &&
                   (last == BacklogWrapBreak || last == BacklogSoftBreak)) {
            // A line end right after an automatic break takes its place: no empty row.
            --log->WritePosition;
            *log->WritePosition = 0;
            --log->LineCount;
        }
        write_code(log, written);
        if (IsBacklogBreak(written)) {
            ++log->LineCount;
            log->Column = 0;
        } else if (++log->Column >= BacklogLineLength) {
            // A character that may not end a line gives its place to a soft break and moves behind
            // it, to open the next line. Otherwise the break simply follows the character.
            if (lineEndForbidden(code)) {
                log->WritePosition[-1] = BacklogSoftBreak;
                write_code(log, written);
            } else {
                write_code(log, BacklogWrapBreak);
            }
            ++log->LineCount;
            log->Column = 0;
        }
    }
    log->Changed = 1;
    return 1;
}

int AppendBacklog(int32_t code, const VoiceTag* voice) {
    if (!TheBacklog || Core.EngineState.load() == StateSystemScreen)
        return 0;
    return AppendBacklogCodes(TheBacklog, code, voice, IsLineStartForbidden, IsLineEndForbidden);
}

int AppendBacklogVoice(const char* voiceClass, const char* voicePath) {
    if (!TheBacklog || Core.EngineState.load() == StateSystemScreen)
        return 0;
    // An empty class stands in for null, because null would make AppendBacklogEntry leave the
    // voice block out.
    return AppendBacklogEntry(TheBacklog, 0, voiceClass ? voiceClass : "", voicePath,
                              IsLineStartForbidden, IsLineEndForbidden);
}

// Returns a block that the caller then owns, or null when memory runs out. Without a log the
// record is just a header with zero counters. Each code takes two bytes, so 100 codes add 200 to
// the header size.
uint8_t* BuildBacklogSaveRecord(uint32_t* size) {
    const Backlog* log = TheBacklog;
    const size_t n = log ? BacklogCodeCount(log) : 0;
    const size_t length = BacklogRecordHeaderSize + 2 * n;
    auto* record = static_cast<uint8_t*>(AllocBlock(length));
    if (!record)
        return nullptr;
    std::memcpy(record, RecordMagic, 4);
    WriteU32Le(record + 4, SaveFileMarker);
    WriteU32Le(record + 8, static_cast<uint32_t>(length));
    WriteU32Le(record + 12, log ? static_cast<uint32_t>(log->Column) : 0);
    WriteU32Le(record + 16, log ? static_cast<uint32_t>(log->LineCount) : 0);
    uint8_t* out = record + BacklogRecordHeaderSize;
    for (size_t i = 0; i < n && log->Codes[i] != 0; ++i) {
        WriteU16Le(out + 2 * i, static_cast<uint16_t>(log->Codes[i]));
    }
    if (size)
        *size = static_cast<uint32_t>(length);
    return record;
}

// Arguments are checked before the reset, so a refused record leaves the present log alone.
int RestoreBacklog(const uint8_t* record, uint32_t size) {
    if (!record || size < BacklogRecordHeaderSize || record[0] == 0 || !TheBacklog)
        return 0;
    ResetBacklog();
    Backlog* log = TheBacklog;
    // The header's length is believed only as far as the bytes at hand and the buffer reach.
    uint32_t length = ReadU32Le(record + 8);
    if (length > size)
        length = size;
    // Testing against the header size first keeps the unsigned subtraction from wrapping round. An
    // odd last byte is dropped: 5 bytes behind the header give 2 codes.
    size_t n = length > BacklogRecordHeaderSize ? (length - BacklogRecordHeaderSize) / 2 : 0;
    if (n > static_cast<size_t>(BacklogCapacity))
        n = BacklogCapacity;
    const uint8_t* in = record + BacklogRecordHeaderSize;
    size_t copied = 0;
    size_t lastBlockStart = 0;
    bool inVoice = false;
    int32_t breaks = 0;
    for (; copied < n; ++copied) {
        const auto code = static_cast<BacklogCode>(ReadU16Le(in + 2 * copied));
        if (code == 0)
            break;
        // Marks come in pairs, so each one switches between text and voice block. Codes inside a
        // block are class and path bytes and must not count as line breaks, even if their values
        // match.
        if (code == BacklogVoiceMark) {
            inVoice = !inVoice;
            if (inVoice)
                lastBlockStart = copied;
        } else if (!inVoice && IsBacklogBreak(code)) {
            ++breaks;
        }
        log->Codes[copied] = code;
    }
    if (inVoice) {
        // A voice block cut off by the end of the record is dropped whole.
        std::memset(log->Codes + lastBlockStart, 0,
                    (copied - lastBlockStart) * sizeof(BacklogCode));
        // If 5 codes were copied and the open block began at index 2, the last 3 are cleared and
        // writing resumes at index 2.
        copied = lastBlockStart;
    }
    log->WritePosition = log->Codes + copied;
    // Uses the breaks found in the codes rather than the header's line count, so the two cannot
    // disagree after a shortened record.
    log->LineCount = breaks;
    const uint32_t column = ReadU32Le(record + 12);
    // Compared unsigned, so a value that would turn negative in the cast is capped as well.
    log->Column = column > static_cast<uint32_t>(BacklogLineLength) ? BacklogLineLength
                                                                    : static_cast<int32_t>(column);
    return 1;
}

// LineCount covers ended lines only; text behind the last break forms one more. Three breaks
// followed by a character give 4, while an empty log gives 0.
int32_t BacklogViewLines(const Backlog* log) {
    const size_t count = BacklogCodeCount(log);
    const bool open = count > 0 && !IsBacklogBreak(log->Codes[count - 1]);
    return log->LineCount + (open ? 1 : 0);
}

int BacklogLineCount() {
    return TheBacklog ? BacklogViewLines(TheBacklog) : 0;
}

int BacklogScrollOffset() {
    return TheBacklog ? TheBacklog->ScrollOffset : 0;
}

int BacklogNeedsRedraw() {
    return TheBacklog ? TheBacklog->Changed : 0;
}

} // namespace q2
