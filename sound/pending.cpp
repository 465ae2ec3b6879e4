/*
 * Each sound entry point here does no work and reports 1.
 */
#include "sound/sound_device.h"

namespace q2 {

int InitSound() { return 1; }

int ShutdownSound() { return 1; }

int UpdateTypeVolumes() { return 1; }

} // namespace q2
