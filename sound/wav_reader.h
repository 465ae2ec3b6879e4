#pragma once
// The RIFF/WAVE reader of sound channels.
#include <cstdint>

namespace q2 {

struct FileObject;
struct SoundChannel;
struct WaveFormat;

// 1 when the channel's file is a usable RIFF/WAVE file: fills the format, data start and size
// and installs the WAV slots. A chunk that runs past the end of the file refuses it.
int OpenWaveStream(SoundChannel* channel);
// Reads a "fmt " chunk body (size word first). 1, or 0 when refused; status -2 for an
// extensible format, 1 when accepted.
int ReadWaveFormat(WaveFormat* format, FileObject* file, int16_t* formatStatus);

uint32_t ReadWavePcm(SoundChannel* channel, void* buffer, uint32_t length);
int SeekWavePcm(SoundChannel* channel, uint32_t bytePosition);
int CloseWaveStream(SoundChannel* channel);

} // namespace q2
