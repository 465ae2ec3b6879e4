/*
 * Opens the audio output, chooses a primary format from what the device reports, and starts a
 * SILENT channel before declaring sound initialised. The settings are condensed into one volume
 * factor per kind, kept in atomics because stream threads read them while UpdateTypeVolumes
 * writes. Kinds reach their settings through one index helper, whose -1 lets each query pick its
 * own fallback. Shutdown undoes the start but leaves the output open unless the program is
 * quitting.
 */
#include "sound/sound_device.h"

#include <atomic>
#include <cmath>

#include "core/engine.h"
#include "core/string_table.h"
#include "core/system_settings.h"
#include "core/windows.h"
#include "platform/message_box.h"
#include "sound/sound_channel.h"

namespace q2 {
namespace {

struct SoundDevice {
    std::atomic<int> Initialised{0};
    plat::AudioFormat Primary{};
    SoundChannel* Silent = nullptr;
    std::atomic<float> TypeVolumeFactors[3] = {}; // indexed like the settings: voice, SE, BGM
};

SoundDevice g_device;

int SettingIndex(uint32_t kind) {
    switch (kind) {
    case SoundKindVoice:
        return SoundSettingVoice;
    case SoundKindSe:
        return SoundSettingSe;
    case SoundKindBgm:
        return SoundSettingBgm;
    default:
        return -1;
    }
}

} // namespace

// The factor scales the volume first, and the product is then measured against 1000 as full scale.
// Factor 0.5 with volume 1000 gives 500, and 3322 * log10(0.5) truncates to -1000, so halving the
// product costs 10 dB.
int32_t ChannelAttenuation(float factor, int32_t volume) {
    double product = static_cast<double>(factor * static_cast<float>(volume));
    // The negated test sends NaN, as well as zero and negative products, to the minimum, so log10
    // gets positive input.
    if (!(product > 0.0))
        return plat::kAudioVolumeMin;
    double hundredths = std::trunc(3322.0 * std::log10(product / 1000.0));
    if (hundredths <= plat::kAudioVolumeMin)
        return plat::kAudioVolumeMin;
    // A factor or volume above full scale cannot amplify a buffer.
    return hundredths > 0.0 ? 0 : static_cast<int32_t>(hundredths);
}

int UpdateTypeVolumes() {
    for (int i = 0; i < 3; ++i) {
        float factor =
            Settings.SoundEnable[i] ? static_cast<float>(Settings.SoundVolume[i]) / 1000 : 0.0f;
        g_device.TypeVolumeFactors[i] = factor;
    }
    return 1;
}

float TypeVolumeFactor(uint32_t kind) {
    int index = SettingIndex(kind);
    return index < 0 ? 1.0f : g_device.TypeVolumeFactors[index].load();
}

int32_t KindPanSetting(uint32_t kind) {
    int index = SettingIndex(kind);
    return Settings.SoundPan[index < 0 ? SoundSettingBgm : index];
}

int32_t KindFrequencySetting(uint32_t kind) {
    int index = SettingIndex(kind);
    return Settings.SoundFrequency[index < 0 ? SoundSettingBgm : index];
}

int IsSoundInitialised() {
    return g_device.Initialised.load();
}

plat::AudioFormat SoundPrimaryFormat() {
    return g_device.Primary;
}

SoundChannel* SilentChannel() {
    return g_device.Silent;
}

int InitSound() {
    if (g_device.Initialised)
        return 1;
    if (!plat::AudioDeviceIsOpen() && !plat::AudioOpenDevice()) {
        // Owned by the game window, the box comes back above it when a second start raises it.
        ShowResourceMessage(WindowState.GameWindow, StringSoundInitFailed,
                            plat::kMbOk | plat::kMbIconError);
        return 0;
    }
    plat::AudioCaps caps = plat::AudioGetCaps();
    // A limit of 48000 gives 44100, 32000 gives 22050, and anything below 22050 gives 11025.
    uint32_t rate = caps.MaxSecondarySampleRate >= 44100  ? 44100
                    : caps.MaxSecondarySampleRate < 22050 ? 11025
                                                          : 22050;
    uint16_t channels = caps.Flags ? 2 : 1;
    uint16_t bits = caps.Flags ? 16 : 8;
    if (!plat::AudioSetPrimaryFormat(rate, channels, bits))
        return 0;
    g_device.Primary = plat::AudioGetPrimaryFormat();
    // The first channel reads the kind factors; SILENT itself always uses 1.0.
    UpdateTypeVolumes();
    SoundChannel* silent = CreateSoundChannel("SILENT", "SILENT");
    if (!silent)
        return 0;
    silent->LoopCount = -1;
    if (!PlayChannel(silent)) {
        DestroyChannel(&silent);
        return 0;
    }
    g_device.Silent = silent;
    // Set last, so a failed start leaves it 0 and a later call tries again, skipping the open if
    // the device is already open.
    g_device.Initialised = 1;
    return 1;
}

int ShutdownSound() {
    if (!g_device.Initialised)
        return 1;
    SoundChannel* silent = g_device.Silent;
    // Cleared before the channel is destroyed, so SilentChannel does not hand out a pointer to a
    // channel being torn down.
    g_device.Silent = nullptr;
    DestroyChannel(&silent);
    // The device survives game restarts; it closes with the program.
    if (Core.QuitFlag)
        plat::AudioCloseDevice();
    g_device.Initialised = 0;
    return 1;
}

} // namespace q2
