/*
 * Parses a setting text, ends the fade already running on that parameter, then either applies the
 * new value at once or hands it to a thread that walks an easing table. The volume, pan and
 * frequency setters hold FadeGuard from start to finish, and each of these parameters has its own
 * FadeRecord, so a volume fade and a pan fade can run side by side. A record goes through
 * PrepareFade, the fade thread, a raised StopFlag and EndFade, which frees the table. The fade
 * thread must not take FadeGuard, because EndFade holds it while waiting for that thread.
 */
#include "sound/channel_fades.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine.h"
#include "core/thread_list.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "scripting/script_variable.h"
#include "sound/sound_channel.h"

namespace q2 {
namespace {

constexpr uint32_t FadeStepMs = 50;
constexpr uint32_t LoadingStepMs = 32;
// In Hz. A fade towards 0 or below ends at this rate instead.
constexpr int32_t FrequencyFloor = 4;

enum FadeKind { FadeVolume, FadePan, FadeFrequency };

struct ValueText {
    bool Relative;
    // Set only for "@" followed by a variable; SetChannelPan then scales before it truncates, so
    // the variable's decimals count.
    bool FromVariable;
    double Number;
};

// 0 when the text names a variable that does not exist.
bool ParseValueText(const char* text, ValueText* out) {
    *out = ValueText{false, false, 0.0};
    // A null text stays an absolute 0, which as a volume also stops an active channel.
    if (!text)
        return true;
    if (text[0] != '@') {
        out->Number = std::atoi(text);
        return true;
    }
    out->Relative = true;
    if (text[1] == '#' || text[1] == '$') {
        // Number is copied while the lock is held, so the setters can use it later without the
        // lock.
        VariableLockGuard guard;
        ScriptVariable* variable = FindVariable(text + 1);
        if (!variable)
            return false;
        out->FromVariable = true;
        out->Number = variable->Number;
        return true;
    }
    out->Number = std::atoi(text + 1);
    return true;
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// the rest saturates: 3e9 gives 2147483647.
int32_t Truncate(double value) {
    if (!(value == value))
        return 0;
    if (value > 2147483647.0)
        return 2147483647;
    if (value < -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int32_t>(value);
}

// Takes 64 bits so that callers can add a relative amount to the current value without overflow
// before it is bounded.
int32_t Clamp(int64_t value, int32_t low, int32_t high) {
    return value < low ? low : value > high ? high : static_cast<int32_t>(value);
}

FadeRecord* FadeOf(SoundChannel* channel, FadeKind kind) {
    return kind == FadeVolume ? &channel->VolumeFade
           : kind == FadePan  ? &channel->PanFade
                              : &channel->FrequencyFade;
}

// Ends a running fade of the parameter before a new setting (guard held).
void StopFade(SoundChannel* channel, FadeRecord* fade) {
    // EndFade does nothing while the flag is 0, so it is raised first. A running thread puts its
    // end value in place on the way out, so a fade cut short jumps to its end.
    fade->StopFlag = 1;
    EndFade(channel, fade);
}

void SetVolumeNow(SoundChannel* channel, int32_t volume) {
    channel->Volume = volume;
    ApplyChannelVolume(channel);
    // Volume 0 ends playback instead of muting it. SetFadeValue has no such stop, since a fade
    // from 0 to 1000 has to start at 0.
    if (volume == 0 && (channel->State & ChannelActiveBit))
        StopChannel(channel);
}

void SetFadeValue(SoundChannel* channel, FadeKind kind, int32_t value) {
    if (kind == FadeVolume) {
        channel->Volume = value;
        ApplyChannelVolume(channel);
    } else if (kind == FadePan) {
        // Only the buffer moves here and below; channel->Pan and channel->Frequency keep what they
        // held before the fade.
        plat::AudioBufferSetPan(channel->Buffer, value);
    } else {
        plat::AudioBufferSetFrequency(channel->Buffer, static_cast<uint32_t>(value));
    }
}

void StartFade(SoundChannel* channel, FadeKind kind, int32_t start, int32_t end, int32_t durationMs,
               const char* easing) {
    FadeRecord* fade = FadeOf(channel, kind);
    // PrepareFade takes the table's amplitude from these two values, so they are stored before the
    // call.
    fade->StartValue = start;
    fade->EndValue = end;
    if (!PrepareFade(fade, easing, durationMs))
        return;
    plat::ThreadEntry entry = kind == FadeVolume ? VolumeFadeThread
                              : kind == FadePan  ? PanFadeThread
                                                 : FrequencyFadeThread;
    // PrepareFade has already lowered StopFlag; the thread runs at once and would leave its loop
    // on the first test otherwise.
    fade->Thread = StartThread(entry, channel, 1);
    if (fade->Thread == plat::kNoHandle) {
        FreeEasingTable(&fade->Table);
        return;
    }
    plat::SetThreadPriority(fade->Thread, plat::kPriorityTimeCritical);
}

uint32_t RunFade(SoundChannel* channel, FadeKind kind) {
    FadeRecord* fade = FadeOf(channel, kind);
    // A fade begun during loading waits here, and the clock is read only afterwards, so loading
    // time does not eat into the fade.
    while (Core.EngineState.load() == StateLoading && !Core.QuitFlag)
        EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, LoadingStepMs);
    uint32_t clock = plat::TimeMs();
    while (!Core.QuitFlag && IsRunningState(Core.EngineState.load()) &&
           channel->State != ChannelStopped && !fade->StopFlag) {
        // Position is 16.16 fixed point: 0x00028000 is two and a half entries in, and entry 2 is
        // used.
        uint32_t index = fade->Position >> 16;
        if (index >= static_cast<uint32_t>(fade->Count))
            break;
        uint8_t state = channel->State;
        if (state == ChannelPaused || state == ChannelSuspended) {
            // Bounded, so a setter that stops this fade never waits for the resume.
            plat::Handle waits[2] = {channel->ResumeEvent, Core.QuitEvent.load()};
            plat::WaitForAny(waits, waits[1] == plat::kNoHandle ? 1 : 2, FadeStepMs);
            // Restarting the clock keeps paused time out of the fade, which goes on at the same
            // table entry.
            clock = plat::TimeMs();
            continue;
        }
        // Table entries are distances from the start value, so the direction is chosen here: going
        // from 800 down to 300, an entry of 200 gives 600.
        double offset = fade->Table[index];
        double value = fade->StartValue < fade->EndValue ? fade->StartValue + offset
                                                         : fade->StartValue - offset;
        SetFadeValue(channel, kind, Truncate(value));
        StepActionClock(&fade->Position, &fade->Step, clock);
        clock = plat::TimeMs();
        EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, FadeStepMs);
    }
    // The end value is in place before the fade reports itself stopped.
    if (kind == FadeVolume)
        SetVolumeNow(channel, fade->EndValue);
    else
        SetFadeValue(channel, kind, fade->EndValue);
    // Marks the record as ready for EndFade; for the volume fade the stream thread looks at this
    // flag.
    fade->StopFlag = 1;
    return 0;
}

} // namespace

int PrepareFade(FadeRecord* fade, const char* easing, int32_t durationMs) {
    if (!fade)
        return 0;
    int32_t count = EasingFrameCount(durationMs);
    // Worked out in double, since two int32 values can lie further apart than an int32 can hold.
    double amplitude = std::fabs(static_cast<double>(fade->EndValue) - fade->StartValue);
    if (!SelectEasing(easing)(&fade->Table, count, amplitude))
        return 0;
    fade->Count = count;
    std::memset(fade->EasingName, 0, sizeof fade->EasingName);
    if (easing)
        std::strncpy(fade->EasingName, easing, sizeof fade->EasingName - 1);
    fade->Duration = durationMs;
    fade->Position = 0;
    fade->Step = 1;
    fade->StopFlag = 0;
    fade->Thread = plat::kNoHandle;
    return 1;
}

int EndFade(SoundChannel* channel, FadeRecord* fade) {
    if (!channel || !fade)
        return 0;
    // StopFade gets here with the setter already holding this guard, so the guard has to be
    // re-entrant.
    plat::MutexGuard guard(channel->FadeGuard);
    if (!fade->StopFlag)
        return 0;
    if (fade->Thread != plat::kNoHandle) {
        // The thread reads the table and the record until it returns, so neither is cleared before
        // it is gone.
        while (IsThreadAlive(fade->Thread, nullptr))
            plat::SleepMs(1);
        ForgetThread(fade->Thread);
    }
    FreeEasingTable(&fade->Table);
    fade->Position = 0;
    fade->Step = 0;
    fade->StopFlag = 0;
    fade->StartValue = fade->EndValue = fade->Duration = fade->Count = 0;
    std::memset(fade->EasingName, 0, sizeof fade->EasingName);
    fade->Thread = plat::kNoHandle;
    return 1;
}

int SetChannelVolume(const char* value, SoundChannel* channel, int32_t durationMs,
                     const char* easing) {
    if (!channel)
        return 0;
    plat::MutexGuard guard(channel->FadeGuard);
    StopFade(channel, &channel->VolumeFade);
    ValueText text;
    if (!ParseValueText(value, &text))
        return 1;
    int64_t n = Truncate(text.Number);
    // Read after StopFade, so a relative change builds on the old fade's end value: if that was
    // 600, "@-200" gives 400.
    int32_t current = channel->Volume;
    int32_t target = Clamp(text.Relative ? current + n : n, 0, 1000);
    if (durationMs != 0 && target != current) {
        StartFade(channel, FadeVolume, current, target, durationMs, easing);
        return 1;
    }
    SetVolumeNow(channel, target);
    return 1;
}

int SetChannelPan(const char* value, SoundChannel* channel, int32_t durationMs,
                  const char* easing) {
    if (!channel)
        return 0;
    plat::MutexGuard guard(channel->FadeGuard);
    StopFade(channel, &channel->PanFade);
    // The buffer is asked because a pan fade does not update channel->Pan.
    int32_t current = plat::AudioBufferGetPan(channel->Buffer);
    ValueText text;
    if (!ParseValueText(value, &text))
        return 1;
    // One script unit is ten buffer units. A variable holding 12.34 gives 123, while the text "12"
    // gives 120.
    int64_t units = text.FromVariable ? Truncate(text.Number * 10) : Truncate(text.Number) * 10LL;
    int32_t target =
        Clamp(text.Relative ? units + current : units, plat::kAudioPanLeft, plat::kAudioPanRight);
    if (durationMs != 0 && target != current) {
        StartFade(channel, FadePan, current, target, durationMs, easing);
        return 1;
    }
    channel->Pan = target;
    plat::AudioBufferSetPan(channel->Buffer, target);
    return 1;
}

int SetChannelFrequency(const char* value, SoundChannel* channel, int32_t durationMs,
                        const char* easing) {
    if (!channel)
        return 0;
    plat::MutexGuard guard(channel->FadeGuard);
    StopFade(channel, &channel->FrequencyFade);
    int64_t current = plat::AudioBufferGetFrequency(channel->Buffer);
    ValueText text;
    if (!ParseValueText(value, &text))
        return 1;
    // The setting is in thousandths of the file's own rate: at 44100 Hz, "500" means 22050 and
    // "@100" adds 4410 to the present rate.
    double rate = channel->Format.SamplesPerSec;
    // A variable's number goes in whole: the product is what is truncated.
    int64_t hz = Truncate(std::trunc(text.Number * rate / 1000.0));
    int64_t target = text.Relative ? current + hz : hz;
    int32_t fadeTarget = target > 0 ? Clamp(target, 1, 0x7FFFFFFF) : FrequencyFloor;
    if (durationMs != 0 && fadeTarget != current) {
        StartFade(channel, FadeFrequency, static_cast<int32_t>(current), fadeTarget, durationMs,
                  easing);
        return 1;
    }
    if (target >= 0 && target <= 0xFFFFFFFFLL) {
        plat::AudioBufferSetFrequency(channel->Buffer, static_cast<uint32_t>(target));
        // Stored back in thousandths, so 22050 at a file rate of 44100 is kept as 500. A target of
        // 0 leaves the stored setting alone.
        if (target > 0 && rate > 0)
            channel->Frequency = Clamp(static_cast<int64_t>(target * 1000.0 / rate), 0, 0x7FFFFFFF);
    }
    return 1;
}

// The stream thread reads LoopCount when a pass runs out of data, so a change made while the sound
// plays still counts.
int SetChannelLoop(const char* value, SoundChannel* channel) {
    if (!channel)
        return 0;
    const char* text = value ? value : "";
    if (text[0] == '#' || text[0] == '$') {
        VariableLockGuard guard;
        ScriptVariable* variable = FindVariable(text);
        if (!variable)
            return 1;
        if (variable->Type == VariableNumber)
            channel->LoopCount = Truncate(variable->Number);
        else if (variable->Type == VariableText)
            channel->LoopCount = std::atoi(variable->Text);
        else
            return 0;
        return 1;
    }
    // Setting bit 0x20 folds ASCII letters to lower case; the final test rejects a longer text
    // such as "TRUES".
    auto equalsIgnoringCase = [](const char* a, const char* b) {
        for (; *a && *b; ++a, ++b)
            if ((*a | 0x20) != (*b | 0x20))
                return false;
        return *a == '\0' && *b == '\0';
    };
    if (equalsIgnoringCase(text, "TRUE"))
        channel->LoopCount = -1;
    else if (equalsIgnoringCase(text, "FALSE") || text[0] == '\0')
        channel->LoopCount = 0;
    else
        channel->LoopCount = std::atoi(text);
    return 1;
}

// A thread receives just the channel, so each parameter needs its own entry to find its record.
uint32_t VolumeFadeThread(void* channel) {
    return RunFade(static_cast<SoundChannel*>(channel), FadeVolume);
}
uint32_t PanFadeThread(void* channel) {
    return RunFade(static_cast<SoundChannel*>(channel), FadePan);
}
uint32_t FrequencyFadeThread(void* channel) {
    return RunFade(static_cast<SoundChannel*>(channel), FadeFrequency);
}

} // namespace q2
