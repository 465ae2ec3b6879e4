#pragma once
// Ogg Vorbis decoding of sound channels through vorbisfile, fed from the channel's file object.
#include <cstddef>
#include <cstdint>

#include <vorbis/vorbisfile.h>

namespace q2 {

struct SoundChannel;

// The vorbisfile callbacks over a FileObject (the data source).
extern const ov_callbacks OggFileCallbacks;
size_t OggFileRead(void* destination, size_t elementSize, size_t count, void* file);
int OggFileSeek(void* file, ogg_int64_t offset, int origin);
int OggFileClose(void* file);
long OggFileTell(void* file);

// 1 when the channel's file is a seekable Ogg Vorbis stream: fills the format (16-bit PCM),
// data start and size, keeps the decoder in DecoderState and installs the Ogg slots.
int OpenOggStream(SoundChannel* channel);

uint32_t ReadOggPcm(SoundChannel* channel, void* buffer, uint32_t length);
int SeekOggPcm(SoundChannel* channel, uint32_t bytePosition);
int CloseOggStream(SoundChannel* channel);

} // namespace q2
