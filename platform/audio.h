#pragma once
// Sound output: one device with a primary format, and streaming buffers that our own mixer plays
// into it. Each buffer is a ring of PCM with its own attenuation (hundredths of a dB), pan,
// playback frequency and play cursor; position notifications set events when the play cursor
// passes their offsets.
//
// The mixer is a plain function of the buffers' state (RenderAudioFrames), so the same sample
// stream comes out of SDL's audio callback, of the null device thread used with
// SDL_AUDIODRIVER=dummy when SDL opens no device, and of a test that renders frames directly.
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"

namespace plat {

struct AudioFormat {
    uint16_t FormatTag; // 1 integer PCM, 3 float
    uint16_t Channels;
    uint32_t SamplesPerSec;
    uint16_t BlockAlign;
    uint16_t BitsPerSample;
};

inline constexpr uint16_t kAudioFormatPcm = 1;
inline constexpr uint16_t kAudioFormatFloat = 3;

// Attenuation range in hundredths of a dB, and pan range (negative: right side attenuated).
inline constexpr int32_t kAudioVolumeMin = -10000;
inline constexpr int32_t kAudioVolumeMax = 0;
inline constexpr int32_t kAudioPanLeft = -10000;
inline constexpr int32_t kAudioPanRight = 10000;
inline constexpr uint32_t kAudioFrequencyMin = 100;
inline constexpr uint32_t kAudioFrequencyMax = 200000;

// The notification offset that fires when a buffer stops (by AudioBufferStop or at the end of a
// buffer played once).
inline constexpr uint32_t kAudioNotifyStop = 0xFFFFFFFFu;

// What the device reports, in the terms the engine chooses its primary format from.
struct AudioCaps {
    uint32_t MaxSecondarySampleRate;
    uint32_t Flags; // non-zero: 16-bit stereo output is available
};

// The mixer's output is always 16-bit signed stereo at this rate unless the primary format is
// changed by AudioSetPrimaryFormat.
inline constexpr uint32_t kAudioDefaultRate = 44100;

// Opens the output: SDL's audio device, or the null device thread when SDL opens none and
// SDL_AUDIODRIVER is "dummy". 1 on success (also when already open), 0 when no device.
int AudioOpenDevice();
// Stops the output. Buffers stay valid (the mixer simply is not called any more).
void AudioCloseDevice();
int AudioDeviceIsOpen();
AudioCaps AudioGetCaps();
// Output rate, channels (1 or 2) and bits (8 or 16) of the mix. 1, or 0 for a format the
// mixer does not produce.
int AudioSetPrimaryFormat(uint32_t rate, uint16_t channels, uint16_t bits);
AudioFormat AudioGetPrimaryFormat();

// A streaming buffer: integer PCM of 8, 16, 24 or 32 bits or 32-bit float, 1..8 channels
// (channels beyond two are dropped, mono feeds both sides); size a multiple of the block
// alignment. Returns the handle, -1 when refused.
int32_t AudioBufferCreate(const AudioFormat& format, uint32_t bytes);
void AudioBufferRelease(int32_t buffer);

// Direct access to the ring: up to two pieces for bytes from offset (wrapping at the end).
// The pieces stay valid until the buffer is released; the mixer reads other parts of the ring
// meanwhile. AudioBufferUnlock publishes what was written. 1 on success.
int AudioBufferLock(int32_t buffer, uint32_t offset, uint32_t bytes, void** piece1,
                    uint32_t* bytes1, void** piece2, uint32_t* bytes2);
int AudioBufferUnlock(int32_t buffer);
// Copies bytes into the ring from offset (wrapping at the end) while the mixer is held off, for a
// writer that may reach the part being played; data null writes zero bytes. 1 on success.
int AudioBufferWrite(int32_t buffer, uint32_t offset, const void* data, uint32_t bytes);

// loop 1: the ring plays round and round; 0: it stops at its end.
int AudioBufferPlay(int32_t buffer, int loop);
int AudioBufferStop(int32_t buffer);
int AudioBufferIsPlaying(int32_t buffer);
// Play cursor (next byte the mixer takes) and write cursor (first byte safe to write).
int AudioBufferGetPosition(int32_t buffer, uint32_t* play, uint32_t* write);
int AudioBufferSetPosition(int32_t buffer, uint32_t play);
int AudioBufferSetVolume(int32_t buffer, int32_t hundredthsDb);
int32_t AudioBufferGetVolume(int32_t buffer);
int AudioBufferSetPan(int32_t buffer, int32_t pan);
int32_t AudioBufferGetPan(int32_t buffer);
int AudioBufferSetFrequency(int32_t buffer, uint32_t hz);
uint32_t AudioBufferGetFrequency(int32_t buffer);
// Replaces the notification list: each offset (or kAudioNotifyStop) sets its event. Only while
// the buffer is stopped. 1 on success.
int AudioBufferSetNotifications(int32_t buffer, int count, const uint32_t* offsets,
                                const Handle* events);

// Mixes the next frames of every playing buffer into out (interleaved output frames of the
// primary format) and advances their cursors and notifications. This is what the device plays;
// tests call it with no device open.
void RenderAudioFrames(void* out, uint32_t frames);

// Gain of an attenuation as a Q15 factor (32768 = 0 dB), as the mixer applies it.
int32_t AudioGainQ15(int32_t hundredthsDb);

} // namespace plat
