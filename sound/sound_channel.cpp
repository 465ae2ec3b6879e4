/*
 * Streams a sound from its file into a two-half ring buffer on a thread of its own. Creation opens
 * file and buffer, fills the ring and makes the thread, which is held until PlayChannel releases
 * it. The thread then sleeps on notify events, refills the half the cursor has left, and handles
 * pauses, loops and the end. Other threads steer it by writing State first and setting events
 * afterwards, so it finds the new state when it wakes. A stopped channel plays again on a new
 * thread; DestroyChannel waits for the threads before freeing what they use.
 */
#include "sound/sound_channel.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/engine.h"
#include "core/heap.h"
#include "core/thread_list.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "sound/channel_fades.h"
#include "sound/ogg_reader.h"
#include "sound/sound_device.h"
#include "sound/wav_reader.h"

namespace q2 {
namespace {

constexpr uint32_t EndWaitMs = 1000;
constexpr uint32_t LoadingStepMs = 32;
// How often the end of a sound re-reads the play cursor.
constexpr uint32_t PlayOutPollMs = 2;

// These numbers are positions in NotifyEvents and in the offsets given to SetupNotifications, so
// all three orders must agree.
enum NotifyIndex : int { NotifyStart = 0, NotifyHalf = 1, NotifyStop = 2 };

bool Running() {
    return IsRunningState(Core.EngineState.load()) != 0;
}

// 8-bit PCM is unsigned and rests at its midpoint, 0x80; zeros there would be full deflection, not
// silence.
uint8_t SilenceByte(const SoundChannel* channel) {
    return channel->Format.FormatTag == plat::kAudioFormatPcm && channel->Format.BitsPerSample == 8
               ? 0x80
               : 0;
}

// Waits for one notify event (or the quit); resets what woke it. The notify index, or -1.
int WaitNotify(SoundChannel* channel) {
    plat::Handle handles[4];
    int count = 0;
    for (plat::Handle event : channel->NotifyEvents)
        handles[count++] = event;
    plat::Handle quit = Core.QuitEvent.load();
    if (quit != plat::kNoHandle)
        handles[count++] = quit;
    int index = plat::WaitForAny(handles, count, plat::kInfinite);
    // Index 3 is the quit event, which is left set so that other waiters see it too. A failed wait
    // also gives -1.
    if (index < 0 || index >= 3)
        return -1;
    plat::ResetEvent(handles[index]);
    return index;
}

void WaitQuitOrState(uint32_t ms) {
    EngineWait(WaitQuit | WaitStateChanged, plat::kNoHandle, ms);
}

// Clears each piece and reads the sound into it, never past the data size. The first piece lies
// at ring offset `offset`, the second (when the region wraps) at 0. When the data ends inside
// the fill, the ring offset just past its last byte goes to DataEndOffset. Returns the bytes of
// sound put in.
uint32_t FillPieces(SoundChannel* channel, uint32_t offset, void* piece1, uint32_t bytes1,
                    void* piece2, uint32_t bytes2) {
    void* pieces[2] = {piece1, piece2};
    uint32_t sizes[2] = {bytes1, bytes2};
    uint32_t offsets[2] = {offset, 0};
    uint32_t total = 0;
    for (int i = 0; i < 2; ++i) {
        if (!pieces[i] || sizes[i] == 0)
            continue;
        // Silence goes in first, so whatever the data does not cover plays as silence and not as
        // sound left from the previous lap.
        std::memset(pieces[i], SilenceByte(channel), sizes[i]);
        uint32_t position = channel->ReadPosition;
        if (position >= channel->DataSize)
            continue;
        uint32_t left = channel->DataSize - position;
        uint32_t want = sizes[i] < left ? sizes[i] : left;
        uint32_t got = channel->ReadSlot ? channel->ReadSlot(channel, pieces[i], want) : 0;
        if (got > want)
            got = want;
        // A file that yields less than it promised has ended early.
        channel->ReadPosition = got < want ? channel->DataSize : position + got;
        total += got;
        // A half at offset 1000 that receives the last 300 bytes sets the end to 1300. A read at
        // offset 0 that yields nothing sets 0, which WaitPlayedOut takes as the top of the ring.
        if (channel->ReadPosition >= channel->DataSize)
            channel->DataEndOffset = offsets[i] + got;
    }
    return total;
}

// Locks a region, answering a lost buffer with one more try.
bool LockRegion(SoundChannel* channel, uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1,
                void** p2, uint32_t* b2) {
    if (plat::AudioBufferLock(channel->Buffer, offset, bytes, p1, b1, p2, b2))
        return true;
    return plat::AudioBufferLock(channel->Buffer, offset, bytes, p1, b1, p2, b2) != 0;
}

void ApplyPanAndFrequency(SoundChannel* channel) {
    int32_t pan = channel->Pan;
    if (pan < plat::kAudioPanLeft)
        pan = plat::kAudioPanLeft;
    if (pan > plat::kAudioPanRight)
        pan = plat::kAudioPanRight;
    plat::AudioBufferSetPan(channel->Buffer, pan);
    // Frequency is in thousandths of the file's rate: 500 at 44100 Hz gives 22050. A result
    // outside the permitted range falls back to the file's own rate.
    double hz = std::trunc(channel->Frequency / 1000.0 * channel->Format.SamplesPerSec);
    if (hz >= plat::kAudioFrequencyMin && hz <= plat::kAudioFrequencyMax)
        plat::AudioBufferSetFrequency(channel->Buffer, static_cast<uint32_t>(hz));
    else
        plat::AudioBufferSetFrequency(channel->Buffer, channel->Format.SamplesPerSec);
}

bool OpenFirstFile(SoundChannel* channel, const char* name) {
    // The bare name comes first, so a name that already has its extension is found before one is
    // added.
    const char* suffixes[] = {"", ".wav", ".ogg"};
    for (const char* suffix : suffixes) {
        // The 2 stands for "./". The terminator is not counted, hence the >= in the test and the
        // need + 1 in the copy.
        size_t need = 2 + std::strlen(name) + std::strlen(suffix);
        if (need >= FilePathCapacity)
            continue;
        char path[FilePathCapacity];
        std::strcpy(path, "./");
        std::strcat(path, name);
        std::strcat(path, suffix);
        if (OpenFileObject(&channel->File, path) && channel->File.FileOpOpen(&channel->File)) {
            std::memcpy(channel->Path, path, need + 1);
            return true;
        }
        ReleaseFileObject(&channel->File);
    }
    return false;
}

void CloseNotifyEvents(SoundChannel* channel) {
    for (plat::Handle& event : channel->NotifyEvents) {
        if (event != plat::kNoHandle)
            plat::CloseHandle(event);
        // Cleared so that SetupNotifications makes a new event next time and does not reset a
        // closed one.
        event = plat::kNoHandle;
    }
}

// Thread body exit: the buffer stops, the state drops to 0 and the end event tells waiters.
uint32_t EndStream(SoundChannel* channel) {
    plat::AudioBufferStop(channel->Buffer);
    // The state changes before the event is set, so a waiter that wakes already sees a stopped
    // channel.
    channel->State = ChannelStopped;
    plat::SetEvent(channel->EndEvent);
    return 0;
}

// The end event is set just before the stream thread returns, and the one of a finished stream
// is still set while a new one starts: wait for the thread itself as well. True when it ended.
bool WaitStreamEnd(SoundChannel* channel) {
    if (channel->StreamThread == plat::kNoHandle)
        return true;
    // Up to a second for the event and another for the thread, so a caller is held for about two
    // seconds at worst. The thread check below decides the result, whichever way the waits end.
    if (plat::WaitForOne(channel->EndEvent, EndWaitMs) == 0)
        plat::WaitForOne(channel->StreamThread, EndWaitMs);
    return !IsThreadAlive(channel->StreamThread, nullptr);
}

void ClearRegion(SoundChannel* channel, uint32_t offset, uint32_t bytes) {
    void *p1, *p2;
    uint32_t b1, b2;
    if (bytes && LockRegion(channel, offset, bytes, &p1, &b1, &p2, &b2)) {
        std::memset(p1, SilenceByte(channel), b1);
        if (p2)
            std::memset(p2, SilenceByte(channel), b2);
        plat::AudioBufferUnlock(channel->Buffer);
    }
}

bool StillPlaying(SoundChannel* channel) {
    return !Core.QuitFlag && Running() && channel->State != ChannelStopped &&
           plat::AudioBufferIsPlaying(channel->Buffer);
}

// The whole pass has been handed to the ring and the cursor has just entered a half: waits
// until the play cursor has passed the pass's last byte. When the cursor is in the half that
// holds the end, the other half is silenced first, so nothing already played comes round again
// while the end plays out; a cursor in the other half has passed the end already.
void WaitPlayedOut(SoundChannel* channel) {
    uint32_t end = channel->DataEndOffset;
    const uint32_t half = channel->HalfBufferSize;
    if (end == NoDataEnd || half == 0)
        return;
    // An end of 0 means the data filled the ring exactly to its top, so the last byte lies at
    // BufferSize - 1.
    if (end == 0)
        end = channel->BufferSize;
    // The last byte decides, not the offset after it: with halves of 1000, an end of 1000 belongs
    // to half 0 and an end of 1001 to half 1.
    const uint32_t endHalf = (end - 1) / half;
    uint32_t play = 0;
    bool cleared = false;
    while (StillPlaying(channel) && plat::AudioBufferGetPosition(channel->Buffer, &play, nullptr)) {
        const bool inEndHalf = play / half == endHalf;
        if (!inEndHalf && !cleared)
            return;
        // With halves of 1000 and an end at 1300, a cursor at 1010 gets half 0 silenced once, then
        // is polled until it reaches 1300 or has wrapped into half 0.
        if (!cleared) {
            ClearRegion(channel, endHalf == 0 ? half : 0, half);
            cleared = true;
        }
        // An end equal to the ring size shows only as the cursor leaving the end half, since
        // positions stay below that size.
        if (!inEndHalf || play >= end)
            return;
        WaitQuitOrState(PlayOutPollMs);
    }
}

// The kind's volume factor as it stands now onto the buffer, when it changed since the channel
// last took it.
void follow_type_volume(SoundChannel* channel) {
    const float factor = TypeVolumeFactor(channel->Kind);
    // Compared with the factor last applied, so an unchanged setting costs no buffer call.
    if (factor != channel->TypeFactor) {
        channel->TypeFactor = factor;
        ApplyChannelVolume(channel);
    }
}

// Every start of the buffer, the first play as well as a resume or the next pass of a loop,
// plays at the volume that stands then: a setting changed while the channel waited (made and not
// yet played, paused under a system screen) must not be heard at its old value for a half-buffer.
void play_buffer(SoundChannel* channel) {
    follow_type_volume(channel);
    plat::AudioBufferPlay(channel->Buffer, 1);
}

} // namespace

uint32_t SoundKindFromWord(const char* kindWord) {
    if (!kindWord)
        return SoundKindNone;
    struct Word {
        const char* Text;
        uint32_t Kind;
    };
    const Word words[] = {{"BGM", SoundKindBgm},
                          {"SE", SoundKindSe},
                          {"VOICE", SoundKindVoice},
                          {"SILENT", SoundKindSilent}};
    for (const Word& word : words) {
        size_t length = std::strlen(word.Text);
        // A word longer than the input would index past its end, so character 0 is read instead;
        // strncmp fails in that case anyway.
        char after = kindWord[length > std::strlen(kindWord) ? 0 : length];
        // A kind may be followed by a digit: "SE" and "SE12" match, "SEA" does not, and case
        // counts.
        if (std::strncmp(kindWord, word.Text, length) == 0 &&
            (after == '\0' || (after >= '0' && after <= '9')))
            return word.Kind;
    }
    return SoundKindNone;
}

// Needed after each change of TypeFactor or Volume, as neither field reaches the buffer by itself.
int ApplyChannelVolume(SoundChannel* channel) {
    if (!channel)
        return 0;
    return plat::AudioBufferSetVolume(channel->Buffer,
                                      ChannelAttenuation(channel->TypeFactor, channel->Volume));
}

SoundChannel* CreateSoundChannel(const char* kindWord, const char* fileName) {
    // Even a SILENT channel, which opens no file, needs a file name that is not empty.
    if (!kindWord || !kindWord[0] || !fileName || !fileName[0])
        return nullptr;
    void* block = AllocBlock(sizeof(SoundChannel));
    if (!block)
        return nullptr;
    auto* channel = new (block) SoundChannel();
    // Failures below go through DestroyChannel, which tells from these markers what has been made,
    // so they are set before the first step that can fail.
    channel->StreamThread = plat::kNoHandle;
    channel->EndEvent = plat::kNoHandle;
    channel->ResumeEvent = plat::kNoHandle;
    for (plat::Handle& event : channel->NotifyEvents)
        event = plat::kNoHandle;
    for (FadeRecord* fade : {&channel->VolumeFade, &channel->PanFade, &channel->FrequencyFade})
        fade->Thread = plat::kNoHandle;
    channel->Buffer = -1;
    channel->DestroySlot = DestroyChannel;
    channel->Kind = SoundKindFromWord(kindWord);
    if (channel->Kind == SoundKindNone) {
        DestroyChannel(&channel);
        return nullptr;
    }
    channel->TypeFactor = TypeVolumeFactor(channel->Kind);
    channel->Volume = 1000;
    channel->Pan = KindPanSetting(channel->Kind);
    channel->Frequency = KindFrequencySetting(channel->Kind);
    if (channel->Kind != SoundKindSilent && !OpenFirstFile(channel, fileName)) {
        DestroyChannel(&channel);
        return nullptr;
    }
    if (!OpenChannelBuffer(channel)) {
        DestroyChannel(&channel);
        return nullptr;
    }
    // The 0 holds the thread until ResumeEngineThread: PlayChannel releases it to play,
    // StopChannel releases it to end.
    channel->StreamThread = StartThread(q2::StreamThread, channel, 0);
    if (channel->StreamThread == plat::kNoHandle) {
        DestroyChannel(&channel);
        return nullptr;
    }
    if (channel->Kind != SoundKindSilent)
        plat::SetThreadPriority(channel->StreamThread, plat::kPriorityTimeCritical);
    channel->State = ChannelReady;
    return channel;
}

int OpenChannelBuffer(SoundChannel* channel) {
    if (!channel)
        return 0;
    if (channel->Kind == SoundKindSilent) {
        plat::AudioFormat primary = SoundPrimaryFormat();
        // Silence has no file to take a format from, so it borrows the primary one, asking the
        // audio layer when the first source has none.
        if (primary.BlockAlign == 0)
            primary = plat::AudioGetPrimaryFormat();
        channel->Format = WaveFormat{primary.FormatTag,
                                     primary.Channels,
                                     primary.SamplesPerSec,
                                     primary.SamplesPerSec * primary.BlockAlign,
                                     primary.BlockAlign,
                                     primary.BitsPerSample,
                                     0};
        channel->FormatStatus = FormatStatusReady;
    } else if (!OpenOggStream(channel) && !OpenWaveStream(channel)) {
        return 0;
    }
    const WaveFormat& f = channel->Format;
    // A format that gives no whole sample frame cannot be streamed (nor timed).
    if (f.BlockAlign == 0 || f.SamplesPerSec == 0 || f.AvgBytesPerSec < 1000)
        return 0;
    // Whole bytes only: 176400 bytes a second give 176 per ms. A rate below 1000 would give 0,
    // which the check above refuses.
    channel->BytesPerMs = f.AvgBytesPerSec / 1000;
    uint64_t half;
    if (channel->Kind == SoundKindSilent)
        half = static_cast<uint64_t>(f.AvgBytesPerSec) * SilentHalfBufferSeconds;
    else
        half = static_cast<uint64_t>(channel->BytesPerMs) *
               (channel->Kind == SoundKindBgm ? BgmHalfBufferMs : ShortHalfBufferMs);
    // Halves hold whole frames, so the ring wraps on a frame.
    half -= half % f.BlockAlign;
    // The size is worked out in 64 bits and limited to 64 MB a half, so the doubled ring size
    // still fits in 32 bits.
    if (half == 0 || half > (1u << 26))
        return 0;
    channel->HalfBufferSize = static_cast<uint32_t>(half);
    channel->BufferSize = channel->HalfBufferSize * 2;
    channel->BlockAlign = static_cast<uint32_t>(f.Channels) * f.BitsPerSample / 8;
    if (channel->BlockAlign == 0)
        return 0;
    // Bytes divided by bytes per second, in ms: 1764000 bytes at 44100 Hz with 4 bytes a frame
    // last 10000 ms.
    channel->Duration = static_cast<uint32_t>(
        std::trunc(static_cast<double>(channel->DataSize) /
                   (static_cast<double>(f.SamplesPerSec) * channel->BlockAlign) * 1000.0));
    plat::AudioFormat format{f.FormatTag, f.Channels, f.SamplesPerSec, f.BlockAlign,
                             f.BitsPerSample};
    channel->Buffer = plat::AudioBufferCreate(format, channel->BufferSize);
    // Notifications and prefill both need the buffer, so it is created first. On failure, whatever
    // was made stays in the record for DestroyChannel.
    if (channel->Buffer == -1 || !SetupNotifications(channel) || !PrefillChannel(channel))
        return 0;
    channel->ResumeEvent = plat::CreateEvent(0);
    channel->EndEvent = plat::CreateEvent(0);
    if (channel->ResumeEvent == plat::kNoHandle || channel->EndEvent == plat::kNoHandle)
        return 0;
    ApplyChannelVolume(channel);
    ApplyPanAndFrequency(channel);
    return 1;
}

int SetupNotifications(SoundChannel* channel) {
    if (!channel || channel->Buffer == -1)
        return 0;
    // Stopping comes before the resets below, so an event raised by this stop is not left over to
    // end the stream thread's loop.
    plat::AudioBufferStop(channel->Buffer);
    // The events are kept once made: other threads may be setting them right now.
    for (plat::Handle& event : channel->NotifyEvents) {
        if (event == plat::kNoHandle)
            event = plat::CreateEvent(0);
        else
            plat::ResetEvent(event);
    }
    // The cursor passing 0 means the second half has been played; passing the middle means the
    // first half has.
    const uint32_t offsets[3] = {0, channel->HalfBufferSize, plat::kAudioNotifyStop};
    if (channel->NotifyEvents[0] == plat::kNoHandle ||
        channel->NotifyEvents[1] == plat::kNoHandle ||
        channel->NotifyEvents[2] == plat::kNoHandle ||
        !plat::AudioBufferSetNotifications(channel->Buffer, 3, offsets, channel->NotifyEvents)) {
        CloseNotifyEvents(channel);
        return 0;
    }
    return 1;
}

int PrefillChannel(SoundChannel* channel) {
    if (!channel)
        return 0;
    if (channel->Kind == SoundKindSilent)
        return 1;
    // While loading, a channel in any state but ready keeps its ReadPosition and goes on from
    // there; otherwise the sound starts over.
    if (Core.EngineState.load() == StateLoading) {
        if (channel->State == ChannelReady)
            channel->ReadPosition = 0;
    } else {
        channel->ReadPosition = 0;
    }
    if (channel->SeekSlot)
        channel->SeekSlot(channel, channel->DataStart + channel->ReadPosition);
    plat::AudioBufferSetPosition(channel->Buffer, 0);
    void *p1, *p2;
    uint32_t b1, b2;
    if (!LockRegion(channel, 0, channel->BufferSize, &p1, &b1, &p2, &b2))
        return 0;
    // The end found in an earlier pass no longer holds; FillPieces sets a new one only if the data
    // runs out during a fill.
    channel->DataEndOffset = NoDataEnd;
    FillPieces(channel, 0, p1, b1, p2, b2);
    plat::AudioBufferUnlock(channel->Buffer);
    return 1;
}

int PlayChannel(SoundChannel* channel) {
    if (!channel)
        return 0;
    // The thread waits for the end of loading by itself, so marking the channel and releasing the
    // thread is enough.
    if (Core.EngineState.load() == StateLoading) {
        channel->State = ChannelPlaying;
        ResumeEngineThread(channel->StreamThread, nullptr);
        return 1;
    }
    uint8_t state = channel->State;
    if (state == ChannelStopped) {
        if (!WaitStreamEnd(channel))
            return 0; // the old stream has not let go of the buffer
        ForgetThread(channel->StreamThread);
        channel->StreamThread = plat::kNoHandle;
        if (!SetupNotifications(channel) || !PrefillChannel(channel))
            return 0;
        // Set before the thread starts, as it would otherwise find a stopped channel and end at
        // once.
        channel->State = ChannelPlaying;
        channel->StreamThread = StartThread(q2::StreamThread, channel, 1);
        if (channel->StreamThread == plat::kNoHandle) {
            channel->State = ChannelStopped;
            return 0;
        }
        return 1;
    }
    if (state == ChannelReady) {
        channel->State = ChannelPlaying;
        ResumeEngineThread(channel->StreamThread, nullptr);
        return 1;
    }
    return 0;
}

int PauseChannel(SoundChannel* channel) {
    if (!channel || channel->State != ChannelPlaying)
        return 0;
    // A signal left from an earlier resume would end this pause at once, so it is cleared before
    // the new state shows.
    plat::ResetEvent(channel->ResumeEvent);
    channel->State = ChannelPaused;
    // Wakes the thread now and not at the next half; it then stops the buffer and waits on
    // ResumeEvent. Events it did not consume are cleared by SetupNotifications on resume.
    for (plat::Handle event : channel->NotifyEvents)
        plat::SetEvent(event);
    plat::SleepMs(1);
    return 1;
}

int ResumeChannel(SoundChannel* channel) {
    if (!channel || (channel->State != ChannelPaused && channel->State != ChannelSuspended))
        return 0;
    // The state comes first, because the woken stream thread ends the stream when it does not read
    // playing.
    channel->State = ChannelPlaying;
    plat::SetEvent(channel->ResumeEvent);
    return 1;
}

int StopChannel(SoundChannel* channel) {
    if (!channel)
        return 0;
    uint8_t state = channel->State;
    if (state == ChannelReady) {
        // The thread has not run yet. Once released it finds the stopped state, skips its loop and
        // sets EndEvent, which WaitStreamEnd relies on.
        channel->State = ChannelStopped;
        plat::AudioBufferStop(channel->Buffer);
        ResumeEngineThread(channel->StreamThread, nullptr);
    } else if (state == ChannelPaused || state == ChannelSuspended || state == ChannelPlaying) {
        // A paused thread sleeps on ResumeEvent and not on the notify events, so it must be
        // resumed to notice the stop.
        if (state != ChannelPlaying)
            ResumeChannel(channel);
        channel->State = ChannelStopped;
        plat::AudioBufferStop(channel->Buffer);
    } else {
        return 0;
    }
    // Gets a playing thread out of WaitNotify. The call does not wait for the thread to end;
    // WaitStreamEnd does that.
    for (plat::Handle event : channel->NotifyEvents)
        plat::SetEvent(event);
    return 1;
}

int IsChannelPlaying(SoundChannel* channel) {
    return channel && channel->State == ChannelPlaying ? 1 : 0;
}

uint32_t ChannelTimeLeft(SoundChannel* channel) {
    if (!channel || channel->State == ChannelStopped)
        return 0;
    double frameBytes = static_cast<double>(channel->Format.SamplesPerSec) * channel->BlockAlign;
    // Reading runs ahead of the cursor, so one full ring is taken off. At 176400 bytes a second
    // and a ring of the same size, 529200 bytes read count as 2 seconds played, leaving 8000 of
    // 10000 ms. The result moves in steps of one fill and covers the current pass only.
    double played = (static_cast<double>(channel->ReadPosition) - channel->BufferSize) / frameBytes;
    double left = channel->Duration - std::trunc(played * 1000.0);
    return left > 0 ? static_cast<uint32_t>(left) : 0;
}

// SetupNotifications stops the buffer and nothing here starts it again, so playback has to be
// started separately.
int ReapplyChannelParams(SoundChannel* channel) {
    if (!channel || !SetupNotifications(channel) || !PrefillChannel(channel))
        return 0;
    channel->TypeFactor = TypeVolumeFactor(channel->Kind);
    ApplyChannelVolume(channel);
    ApplyPanAndFrequency(channel);
    return 1;
}

uint32_t StreamThread(void* argument) {
    auto* channel = static_cast<SoundChannel*>(argument);
    plat::ResetEvent(channel->EndEvent);
    while (Core.EngineState.load() == StateLoading && !Core.QuitFlag) {
        WaitQuitOrState(LoadingStepMs);
        if (channel->State == ChannelStopped)
            return EndStream(channel);
    }
    const bool silent = channel->Kind == SoundKindSilent;
    if (channel->State == ChannelPlaying) {
        play_buffer(channel);
        // Starting at offset 0 signals NotifyStart at once. It is consumed here, since the loop
        // would answer it by overwriting the second half before that was heard.
        WaitNotify(channel);
    }
    int32_t passes = 1;
    bool ending = false;
    // Silence carries on whatever the engine state, while the other kinds end when it is no longer
    // a running one.
    while (!Core.QuitFlag && channel->State != ChannelStopped && (silent || Running())) {
        // The fade's thread handle is the setter's to write; EndFade reads it under the guard.
        if (channel->VolumeFade.StopFlag)
            EndFade(channel, &channel->VolumeFade);
        follow_type_volume(channel);
        int index = WaitNotify(channel);
        if (index < 0 || index == NotifyStop || channel->State == ChannelStopped ||
            !(silent || Running()))
            break;
        // The fill goes to the half the cursor is not in: entering the first half frees the
        // second, and the other way round.
        uint32_t offset = index == NotifyStart ? channel->HalfBufferSize : 0;
        void *p1, *p2;
        uint32_t b1, b2;
        // Silence has no data to run out of, so it neither counts passes nor ends by itself.
        if (silent) {
            if (LockRegion(channel, offset, channel->HalfBufferSize, &p1, &b1, &p2, &b2)) {
                std::memset(p1, SilenceByte(channel), b1);
                plat::AudioBufferUnlock(channel->Buffer);
            }
            continue;
        }
        uint8_t state = channel->State;
        if (state == ChannelPaused || state == ChannelSuspended) {
            plat::AudioBufferStop(channel->Buffer);
            plat::Handle waits[2] = {Core.QuitEvent.load(), channel->ResumeEvent};
            // Both forms report a resume as 1: with no quit event, WaitForOne gives 0 and the
            // added 1 matches the position of ResumeEvent in the array.
            int woke = waits[0] == plat::kNoHandle ? plat::WaitForOne(waits[1], plat::kInfinite) + 1
                                                   : plat::WaitForAny(waits, 2, plat::kInfinite);
            if (woke != 1 || Core.QuitFlag)
                break;
            // PauseChannel set all three notify events; a leftover stop event would end the loop
            // right after the resume.
            SetupNotifications(channel);
            if (channel->State != ChannelPlaying)
                break;
            // No WaitNotify follows, unlike after a start from 0: the cursor goes on from where it
            // stopped, and the next event marks a half to refill.
            play_buffer(channel);
            continue;
        }
        if (channel->ReadPosition >= channel->DataSize) {
            int32_t loops = channel->LoopCount;
            // passes counts the one now playing, so a LoopCount of 3 ends the stream when passes
            // is 3, 0 and 1 both give one pass, and -1 repeats without end.
            if (loops == 0 || (loops != -1 && passes >= loops)) {
                ending = true;
                break;
            }
            // The next pass starts once this one has played to its last byte.
            WaitPlayedOut(channel);
            if (Core.EngineState.load() == StateStart || channel->State == ChannelStopped)
                break;
            if (!SetupNotifications(channel) || !PrefillChannel(channel))
                break;
            play_buffer(channel);
            WaitNotify(channel);
            // Endless loops are not counted, so passes cannot overflow in a long session.
            if (loops != -1)
                ++passes;
            continue;
        }
        if (LockRegion(channel, offset, channel->HalfBufferSize, &p1, &b1, &p2, &b2)) {
            FillPieces(channel, offset, p1, b1, p2, b2);
            plat::AudioBufferUnlock(channel->Buffer);
        }
    }
    // Only a sound that ran out of data is allowed to play out; a stop, a quit or a failed refill
    // setup goes straight to the end.
    if (ending)
        WaitPlayedOut(channel);
    return EndStream(channel);
}

int DestroyChannel(SoundChannel** pointer) {
    if (!pointer || !*pointer)
        return 0;
    SoundChannel* channel = *pointer;
    *pointer = nullptr;
    if (channel->State != ChannelStopped)
        StopChannel(channel);
    FadeRecord* fades[3] = {&channel->VolumeFade, &channel->PanFade, &channel->FrequencyFade};
    // The flags are raised before the first wait, so the fades wind down together and not one
    // after another.
    for (FadeRecord* fade : fades)
        if (fade->Thread != plat::kNoHandle)
            fade->StopFlag = 1;
    for (plat::Handle event : channel->NotifyEvents)
        if (event != plat::kNoHandle)
            plat::SetEvent(event);
    bool streamEnded = WaitStreamEnd(channel);
    // Fade threads use the buffer and ResumeEvent, so they have to be gone before either is
    // released below.
    for (FadeRecord* fade : fades)
        if (fade->Thread != plat::kNoHandle)
            EndFade(channel, fade);
    if (!streamEnded)
        return 1; // a stream that would not end keeps its record; freeing it under it is worse
    ForgetThread(channel->StreamThread);
    if (channel->Buffer != -1)
        plat::AudioBufferRelease(channel->Buffer);
    CloseNotifyEvents(channel);
    if (channel->ResumeEvent != plat::kNoHandle)
        plat::CloseHandle(channel->ResumeEvent);
    if (channel->EndEvent != plat::kNoHandle)
        plat::CloseHandle(channel->EndEvent);
    // The decoder is closed while its memory and its file object still exist; for Ogg, ov_clear
    // needs the first and closes the second.
    if (channel->CloseSlot)
        channel->CloseSlot(channel);
    FreeBlock(channel->DecoderState);
    ReleaseFileObject(&channel->File);
    // The record was built by placement new in a heap block, so its destructor is called by hand
    // before the block is given back.
    channel->~SoundChannel();
    FreeBlock(channel);
    return 1;
}

} // namespace q2
