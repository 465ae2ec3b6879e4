#pragma once
// A voice that a text starts when the reveal reaches its glyph.
#include <cstdint>

namespace q2 {

struct SoundChannel;

inline constexpr int VoiceTagNameSize = 32;
inline constexpr int VoiceTagClassSize = 64;
// The VOICE tag fills at most this many bytes of NAME and CLASS.
inline constexpr int VoiceTagFieldTaken = 32;

struct VoiceTag {
    int32_t Mode; // 1 on; 0 for MODE=OFF or once the voice has been started
    char Name[VoiceTagNameSize];
    char Class[VoiceTagClassSize];
    SoundChannel* Voice;
};

} // namespace q2
