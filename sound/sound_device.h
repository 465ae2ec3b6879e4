#pragma once
// The sound device and its channels.

namespace q2 {

// Game start: opens the device. 0 on failure (the start fails).
int InitSound();
// Game restart and shutdown: stops every channel and closes the device. 1.
int ShutdownSound();
// Recomputes the volume of each sound kind from SoundEnable and SoundVolume; the streams follow
// the new values on their next pass. 1.
int UpdateTypeVolumes();

} // namespace q2
