/*
 * Parses a RIFF/WAVE file into a channel's format, data start and data size, and supplies the
 * slots through which the sound is later read. OpenWaveStream checks the two signatures, then
 * moves forward word by word until it meets the data chunk, passing a format chunk to
 * ReadWaveFormat on the way. Each step continues from the file position the previous one left, so
 * the order of reads matters. The slots are installed after the walk has succeeded.
 */
#include "sound/wav_reader.h"

#include <cstring>

#include "core/byte_order.h"
#include "core/engine.h"
#include "core/file_object.h"
#include "sound/sound_channel.h"

namespace q2 {
namespace {

bool ReadExact(FileObject* file, void* out, size_t bytes) {
    return file->FileOpRead(file, out, 1, bytes) == bytes;
}

// 1 while the file position lies inside the file.
bool InsideFile(FileObject* file) {
    int64_t position = file->FileOpTell(file);
    // A position equal to DataSize still passes; the next four-byte read then fails and ends the
    // walk.
    return position >= 0 && position <= static_cast<int64_t>(file->DataSize);
}

} // namespace

int ReadWaveFormat(WaveFormat* format, FileObject* file, int16_t* formatStatus) {
    if (!format || !file || !formatStatus)
        return 0;
    // The caller has already consumed the chunk word. A wrong size or a short read refuses the
    // chunk without touching the status.
    uint8_t size[4];
    if (!ReadExact(file, size, 4) || ReadU32Le(size) != 16)
        return 0;
    uint8_t body[16];
    if (!ReadExact(file, body, 16))
        return 0;
    uint16_t tag = ReadU16Le(body);
    if (tag == WaveFormatExtensible) {
        *formatStatus = FormatStatusExtensible;
        return 0;
    }
    format->FormatTag = tag;
    format->Channels = ReadU16Le(body + 2);
    format->SamplesPerSec = ReadU32Le(body + 4);
    format->AvgBytesPerSec = ReadU32Le(body + 8);
    format->BlockAlign = ReadU16Le(body + 12);
    format->BitsPerSample = ReadU16Le(body + 14);
    format->CbSize = 0;
    *formatStatus = FormatStatusReady;
    return 1;
}

int OpenWaveStream(SoundChannel* channel) {
    if (!channel)
        return 0;
    FileObject* file = &channel->File;
    uint8_t word[4];
    if (file->FileOpSeek(file, 0, SeekFromStart) != 0 || !ReadExact(file, word, 4) ||
        std::memcmp(word, "RIFF", 4) != 0)
        return 0;
    if (file->FileOpSeek(file, 8, SeekFromStart) != 0 || !ReadExact(file, word, 4) ||
        std::memcmp(word, "WAVE", 4) != 0)
        return 0;
    while (!Core.QuitFlag) {
        if (!ReadExact(file, word, 4))
            return 0;
        // Three characters are compared, so the fourth, a space in ordinary files, does not
        // matter.
        if (std::memcmp(word, "fmt", 3) == 0) {
            if (!ReadWaveFormat(&channel->Format, file, &channel->FormatStatus))
                return 0;
        } else if (std::memcmp(word, "data", 4) == 0) {
            uint8_t size[4];
            if (!ReadExact(file, size, 4))
                return 0;
            int64_t start = file->FileOpTell(file);
            if (start < 0 || start > static_cast<int64_t>(file->DataSize))
                return 0;
            // A truncated file plays the whole sample frames it holds and then ends.
            int64_t held = static_cast<int64_t>(file->DataSize) - start;
            int64_t size64 = ReadU32Le(size) < held ? ReadU32Le(size) : held;
            // If the header states 1000 bytes but 403 are held, a BlockAlign of 4 trims 403 to
            // 400. The zero test prevents a division by zero.
            if (size64 < ReadU32Le(size) && channel->Format.BlockAlign)
                size64 -= size64 % channel->Format.BlockAlign;
            channel->DataSize = static_cast<uint32_t>(size64);
            channel->DataStart = static_cast<uint32_t>(start);
            break;
        }
        if (!InsideFile(file))
            return 0;
    }
    // The loop also ends on the quit flag, when no data chunk may have been found.
    if (Core.QuitFlag)
        return 0;
    channel->SeekSlot = SeekWavePcm;
    channel->ReadSlot = ReadWavePcm;
    channel->CloseSlot = CloseWaveStream;
    return 1;
}

uint32_t ReadWavePcm(SoundChannel* channel, void* buffer, uint32_t length) {
    if (!channel || channel->FormatStatus != FormatStatusReady)
        return 0;
    return static_cast<uint32_t>(channel->File.FileOpRead(&channel->File, buffer, 1, length));
}

int SeekWavePcm(SoundChannel* channel, uint32_t bytePosition) {
    if (!channel)
        return 0;
    // The position counts from the start of the file, header included, so the sound's first byte
    // is at DataStart.
    channel->File.FileOpSeek(&channel->File, bytePosition, SeekFromStart);
    return 1;
}

int CloseWaveStream(SoundChannel*) {
    return 1;
}

} // namespace q2
