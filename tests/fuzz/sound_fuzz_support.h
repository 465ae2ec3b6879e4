/*
 * Runs a sound reader's open function without a file on disk. ReadWith points the shared g_memory
 * at the input, fills a new channel's file slots with the callbacks, and after a successful open
 * reads the stream piece by piece. The callbacks ignore their file object and use g_memory, so one
 * stream is read at a time.
 */
#pragma once
// A sound channel over the fuzzer's bytes: the file object's slots read from memory.
#include <cstdint>
#include <cstring>
#include <new>

#include "core/file_object.h"
#include "core/heap.h"
#include "sound/sound_channel.h"

namespace soundfuzz {

struct Memory {
    const uint8_t* Data;
    size_t Size;
    int64_t Position;
};
inline Memory g_memory;

inline size_t MemoryRead(q2::FileObject*, void* out, size_t size, size_t count) {
    // A seek may leave the position past the end, where the subtraction below would wrap; a zero
    // size would divide by zero.
    if (size == 0 || g_memory.Position < 0 ||
        static_cast<size_t>(g_memory.Position) >= g_memory.Size)
        return 0;
    size_t left = g_memory.Size - static_cast<size_t>(g_memory.Position);
    size_t n = count * size < left ? count * size : left;
    // Only whole items count: with 10 bytes left, size 4 and count 3, n drops from 10 to 8 and 2
    // is returned.
    n -= n % size;
    std::memcpy(out, g_memory.Data + g_memory.Position, n);
    g_memory.Position += static_cast<int64_t>(n);
    return n / size;
}

inline int MemorySeek(q2::FileObject*, int64_t offset, int origin) {
    int64_t base = origin == q2::SeekFromStart     ? 0
                   : origin == q2::SeekFromCurrent ? g_memory.Position
                                                   : static_cast<int64_t>(g_memory.Size);
    // A refused seek leaves the position unchanged.
    if (base + offset < 0)
        return -1;
    g_memory.Position = base + offset;
    return 0;
}

inline int64_t MemoryTell(q2::FileObject*) {
    return g_memory.Position;
}
inline int MemoryClose(q2::FileObject*) {
    return 1;
}
inline int MemoryOpen(q2::FileObject*) {
    return 1;
}

// Opens the bytes with one reader and reads the whole stream through its slots.
inline void ReadWith(int (*open)(q2::SoundChannel*), const uint8_t* data, size_t size) {
    g_memory = Memory{data, size, 0};
    auto* channel = new q2::SoundChannel();
    channel->File.DataSize = static_cast<uint32_t>(size);
    channel->File.FileOpRead = MemoryRead;
    channel->File.FileOpSeek = MemorySeek;
    channel->File.FileOpTell = MemoryTell;
    channel->File.FileOpClose = MemoryClose;
    channel->File.FileOpOpen = MemoryOpen;
    if (open(channel)) {
        channel->SeekSlot(channel, channel->DataStart);
        char piece[4096];
        uint32_t total = 0;
        // The 4 MiB cap bounds the work per input, whatever DataSize says.
        while (total < channel->DataSize && total < (1u << 22)) {
            uint32_t got = channel->ReadSlot(channel, piece, sizeof piece);
            if (got == 0)
                break;
            total += got;
        }
        channel->CloseSlot(channel);
    }
    // Also reached after a failed open, when CloseSlot is not called.
    q2::FreeBlock(channel->DecoderState);
    delete channel;
}

} // namespace soundfuzz
