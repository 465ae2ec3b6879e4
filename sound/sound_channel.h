#pragma once
// One playing sound: a streaming buffer of two halves refilled from the sound file by the
// channel's own stream thread, with volume, pan and frequency fades.
#include <atomic>
#include <cstdint>

#include "core/file_object.h"
#include "platform/sync.h"
#include "scenegraph/easing_tables.h"

namespace q2 {

struct SceneNode;
struct SoundChannel;

enum SoundKind : uint32_t {
    SoundKindNone = 0,
    SoundKindBgm = 0x10000000,
    SoundKindSe = 0x20000000,
    SoundKindVoice = 0x30000000,
    SoundKindSilent = 0x90000000,
};

enum ChannelState : uint8_t {
    ChannelStopped = 0,
    ChannelReady = 2,
    ChannelPlaying = 17,
    ChannelPaused = 19,
    ChannelSuspended = 20,
};
// Set in the playing, paused and suspended states.
inline constexpr uint8_t ChannelActiveBit = 0x10;

// Format status of a channel's reader.
inline constexpr int16_t FormatStatusNone = 0;
inline constexpr int16_t FormatStatusReady = 1;
inline constexpr int16_t FormatStatusExtensible = -2;

// The PCM format of a sound's data, as the file states it.
struct WaveFormat {
    uint16_t FormatTag;
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint32_t AvgBytesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
    uint16_t CbSize;
};

inline constexpr uint16_t WaveFormatExtensible = 0xFFFE;

// One of a channel's three fades (volume, pan, frequency).
struct FadeRecord {
    uint32_t Position;             // 16.16 table position
    int32_t Step;                  // step factor of StepActionClock
    std::atomic<int32_t> StopFlag; // 1: over, or must stop
    int32_t StartValue;
    int32_t EndValue;
    int32_t Duration; // ms
    EasingTable Table;
    int32_t Count;
    plat::Handle Thread; // kNoHandle for none
    char EasingName[16];
};

using SoundSeekFn = int (*)(SoundChannel* channel, uint32_t bytePosition);
using SoundReadFn = uint32_t (*)(SoundChannel* channel, void* buffer, uint32_t length);
using SoundCloseFn = int (*)(SoundChannel* channel);
using SoundDestroyFn = int (*)(SoundChannel** channel);

struct SoundChannel {
    char Path[FilePathCapacity];
    SceneNode* Owner;
    std::atomic<uint8_t> State;
    int16_t FormatStatus;
    std::atomic<uint32_t> ReadPosition;
    uint32_t Kind;
    std::atomic<int32_t> LoopCount;
    std::atomic<float> TypeFactor;
    std::atomic<int32_t> Volume;
    int32_t Pan;
    int32_t Frequency; // per mille of the file's rate
    uint32_t DataStart;
    uint32_t DataSize;
    uint32_t HalfBufferSize;
    uint32_t Duration; // ms
    int32_t SuspendFlag;
    uint32_t BufferSize;
    uint32_t BytesPerMs;
    uint32_t BlockAlign;
    plat::Handle StreamThread;
    plat::Handle EndEvent;
    plat::Handle NotifyEvents[3];
    plat::Handle ResumeEvent;
    FileObject File;
    FadeRecord VolumeFade;
    FadeRecord PanFade;
    FadeRecord FrequencyFade;
    WaveFormat Format;
    int32_t Buffer; // platform streaming buffer, -1 for none
    void* DecoderState;
    SoundSeekFn SeekSlot;
    SoundCloseFn CloseSlot;
    SoundReadFn ReadSlot;
    SoundDestroyFn DestroySlot;
    // Ring offset just past the last byte of the current pass once it has been read into the
    // ring (NoDataEnd before that). Only the filling thread writes it.
    std::atomic<uint32_t> DataEndOffset;
    // Serialises the fade records between the setters and the stream thread's EndFade.
    plat::RecursiveMutex FadeGuard;
};

inline constexpr uint32_t NoDataEnd = 0xFFFFFFFFu;

// Half-buffer lengths by kind.
inline constexpr uint32_t BgmHalfBufferMs = 500;
inline constexpr uint32_t ShortHalfBufferMs = 100;
inline constexpr uint32_t SilentHalfBufferSeconds = 4;

// kind word ("BGM", "SE", "VOICE", "SILENT", exact case, optionally followed by digits) and a
// file name; null when the kind is unknown or the file cannot be found or decoded. State ready.
SoundChannel* CreateSoundChannel(const char* kindWord, const char* fileName);
// The kind of a kind word, SoundKindNone when refused.
uint32_t SoundKindFromWord(const char* kindWord);

int OpenChannelBuffer(SoundChannel* channel);
int SetupNotifications(SoundChannel* channel);
int PrefillChannel(SoundChannel* channel);

int PlayChannel(SoundChannel* channel);
int StopChannel(SoundChannel* channel);
int PauseChannel(SoundChannel* channel);
int ResumeChannel(SoundChannel* channel);
int IsChannelPlaying(SoundChannel* channel);
uint32_t ChannelTimeLeft(SoundChannel* channel);
int ReapplyChannelParams(SoundChannel* channel);
int DestroyChannel(SoundChannel** channel);

// Puts the channel's volume through the volume law onto its buffer. 1 or 0.
int ApplyChannelVolume(SoundChannel* channel);

uint32_t StreamThread(void* channel);

} // namespace q2
