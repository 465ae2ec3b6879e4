#pragma once
// The sound device: the output, its primary format, the silent channel that keeps it running,
// and the volume factor of each sound kind.
#include <cstdint>

#include "platform/audio.h"

namespace q2 {

struct SoundChannel;

// Game start: opens the device. 0 on failure (the start fails).
int InitSound();
// Game restart and shutdown: destroys the silent channel; the output is closed only when the
// program quits. 1.
int ShutdownSound();
// Recomputes the volume of each sound kind from SoundEnable and SoundVolume; the streams follow
// the new values on their next pass. 1.
int UpdateTypeVolumes();

// 1 between InitSound and ShutdownSound.
int IsSoundInitialised();
// The primary format chosen at InitSound.
plat::AudioFormat SoundPrimaryFormat();
SoundChannel* SilentChannel();

// The TypeVolumeFactor of a kind (1.0 for SILENT and unknown kinds).
float TypeVolumeFactor(uint32_t kind);
// The SoundPan / SoundFrequency settings of a kind (BGM's for SILENT).
int32_t KindPanSetting(uint32_t kind);
int32_t KindFrequencySetting(uint32_t kind);

// The volume law: hundredths of a dB for own volume v (0..1000) and type factor f.
int32_t ChannelAttenuation(float factor, int32_t volume);

} // namespace q2
