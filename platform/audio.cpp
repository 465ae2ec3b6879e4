/*
 * Mixes ring buffers into one output stream, pulled by SDL's audio callback or, under the dummy
 * driver, by a thread of its own. Callers hold integer handles; calls on a buffer look the handle
 * up and change its state under g_mutex. RenderAudioFrames takes the same mutex to add the playing
 * buffers into 32-bit sums, clamp them into the primary format and set the notification events
 * that came due. Opening, closing and reopening the output runs under g_deviceMutex, which is
 * taken before g_mutex where both are needed and which the mixing path never takes.
 */
#include "platform/audio.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace plat {
namespace {

// Format, Data, Bytes and Frames are fixed at creation. Bytes is a non-zero multiple of
// BlockAlign, so Frames is at least 1 and can serve as a divisor.
struct AudioBuffer {
    AudioFormat Format{};
    std::unique_ptr<uint8_t[]> Data;
    uint32_t Bytes = 0;
    uint32_t Frames = 0;
    bool Playing = false;
    bool Loop = false;
    // Stays below Frames << 16 between renders, so the frame index taken from it lies inside Data.
    uint64_t Position = 0; // 16.16 frames
    int32_t Volume = 0;
    int32_t Pan = 0;
    uint32_t Frequency = 0;
    // Q15 factors that update_gains derives from Volume and Pan; the initial 32768 matches 0 dB at
    // centre.
    int32_t GainLeft = 32768;
    int32_t GainRight = 32768;
    // Byte offset in the ring, or kAudioNotifyStop, paired with the event to set.
    std::vector<std::pair<uint32_t, Handle>> Notifications;
};

// The mixer's state is never destroyed: a device callback may still run while the program's
// static objects are torn down.
struct MixerState {
    std::mutex Mutex; // guards the buffer table and every buffer's state
    std::map<int32_t, std::unique_ptr<AudioBuffer>> Buffers;
    int32_t NextBuffer = 1;
    AudioFormat Primary{kAudioFormatPcm, 2, kAudioDefaultRate, 4, 16};
};
MixerState& g_state = *new MixerState;
std::mutex& g_mutex = g_state.Mutex;
auto& g_buffers = g_state.Buffers;
int32_t& g_nextBuffer = g_state.NextBuffer;
AudioFormat& g_primary = g_state.Primary;

// Closing the output waits for the callback or the null thread. Neither takes this mutex, so it
// can be held meanwhile; g_mutex cannot, because they need it to finish a render.
std::mutex g_deviceMutex; // guards the device fields below
SDL_AudioDeviceID g_device = 0;
bool g_open = false;
std::thread g_nullThread;
std::atomic<bool> g_nullStop{false};
bool g_exitHookSet = false;

AudioBuffer* find_buffer(int32_t handle) {
    auto it = g_buffers.find(handle);
    return it == g_buffers.end() ? nullptr : it->second.get();
}

// Pan only attenuates the far side and never boosts the near one. Volume -600 with Pan 1000 gives
// left -1600 and right -600, that is factors 5193 and 16423. Must run after each change of Volume
// or Pan, since the mixer reads only the gains.
void update_gains(AudioBuffer& b) {
    int32_t left = b.Volume + (b.Pan > 0 ? -b.Pan : 0);
    int32_t right = b.Volume + (b.Pan < 0 ? b.Pan : 0);
    b.GainLeft = AudioGainQ15(left);
    b.GainRight = AudioGainQ15(right);
}

// One channel of one frame as a 16-bit range value.
int32_t read_sample(const AudioBuffer& b, uint32_t frame, int channel) {
    const uint8_t* p = b.Data.get() + static_cast<size_t>(frame) * b.Format.BlockAlign;
    int bytes = b.Format.BitsPerSample / 8;
    p += channel * bytes;
    if (b.Format.FormatTag == kAudioFormatFloat) {
        float f;
        std::memcpy(&f, p, sizeof f);
        // Only NaN differs from itself. It has to go before the clamp, which would let it through
        // to an undefined integer conversion.
        if (!(f == f))
            return 0;
        double v = std::clamp(static_cast<double>(f), -1.0, 1.0) * 32767.0;
        return static_cast<int32_t>(v);
    }
    switch (bytes) {
    case 1:
        // 8-bit PCM is unsigned around 128: byte 0 becomes -32768, 128 becomes 0 and 255 becomes
        // 32512.
        return (static_cast<int32_t>(p[0]) - 128) * 256;
    case 2:
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | (p[1] << 8)));
    case 3:
        // The three bytes go to the top of the word so that the sample's sign bit lands in bit 31;
        // the arithmetic shift then keeps the upper 16 bits with their sign.
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 |
                                    static_cast<uint32_t>(p[1]) << 16 |
                                    static_cast<uint32_t>(p[2]) << 24) >>
               16;
    default:
        return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                    static_cast<uint32_t>(p[2]) << 16 |
                                    static_cast<uint32_t>(p[3]) << 24) >>
               16;
    }
}

// Adds frames of one buffer into the accumulators; collects the events to set.
void mix_buffer(AudioBuffer& b, int32_t* acc, uint32_t frames, std::vector<Handle>& fire) {
    uint32_t rate = g_primary.SamplesPerSec;
    // Source frames per output frame in 16.16: a 22050 Hz buffer in a 44100 Hz mix steps by 32768,
    // half a frame. It is computed anew for each render, so a frequency change takes effect at the
    // next one.
    uint64_t step = (static_cast<uint64_t>(b.Frequency) << 16) / rate;
    uint32_t startFrame = static_cast<uint32_t>(b.Position >> 16);
    // Whole source frames passed in this render, counted before any wrap, so it can exceed Frames
    // when a short ring goes round more than once.
    uint64_t advanced = 0;
    bool stopped = false;
    int right = b.Format.Channels >= 2 ? 1 : 0;
    const uint64_t end = static_cast<uint64_t>(b.Frames) << 16;
    for (uint32_t i = 0; i < frames; ++i) {
        uint32_t frame = static_cast<uint32_t>(b.Position >> 16);
        int32_t frac = static_cast<int32_t>(b.Position & 0xFFFF);
        // The neighbour for interpolation: a looping ring blends its last frame into frame 0,
        // while a buffer played once repeats its last frame, so nothing is read past the end.
        uint32_t next = frame + 1 < b.Frames ? frame + 1 : (b.Loop ? 0 : frame);
        int32_t l0 = read_sample(b, frame, 0), l1 = read_sample(b, next, 0);
        int32_t r0 = right ? read_sample(b, frame, 1) : l0;
        int32_t r1 = right ? read_sample(b, next, 1) : l1;
        // Linear interpolation by the 16-bit fraction. The difference can reach 65535, and times
        // the fraction that overflows 32 bits, hence the 64-bit product.
        int32_t l = l0 + static_cast<int32_t>((static_cast<int64_t>(l1 - l0) * frac) >> 16);
        int32_t r = r0 + static_cast<int32_t>((static_cast<int64_t>(r1 - r0) * frac) >> 16);
        acc[2 * i] += static_cast<int32_t>((static_cast<int64_t>(l) * b.GainLeft) >> 15);
        acc[2 * i + 1] += static_cast<int32_t>((static_cast<int64_t>(r) * b.GainRight) >> 15);
        uint64_t before = b.Position >> 16;
        b.Position += step;
        advanced += (b.Position >> 16) - before;
        if (b.Position >= end) {
            if (b.Loop) {
                // The remainder keeps the fraction and any overshoot, so the loop point causes no
                // drift in pitch or timing.
                b.Position %= end;
            } else {
                b.Position = end;
                stopped = true;
                break;
            }
        }
    }
    for (const auto& [offset, event] : b.Notifications) {
        if (offset == kAudioNotifyStop) {
            if (stopped)
                fire.push_back(event);
            continue;
        }
        // Offsets are bytes; one inside a frame counts as that frame.
        uint32_t target = offset / b.Format.BlockAlign;
        // Distance in frames from the render's start forward to the target, round the ring. With
        // 1000 frames, a start at 990 and a target of 5 it is 15, so a render that advanced 20
        // frames fires it and one that advanced 15 leaves it to the next render.
        uint64_t distance = (static_cast<uint64_t>(target) + b.Frames - startFrame) % b.Frames;
        // After a full turn every offset was passed; the event is still queued once per render,
        // not once per turn.
        if (advanced >= b.Frames || distance < advanced)
            fire.push_back(event);
    }
    // Cleared only after the notifications were worked out. A buffer that ran out is rewound, so
    // the next play starts at frame 0.
    if (stopped) {
        b.Playing = false;
        b.Position = 0;
    }
}

// Clamps once, after all buffers are summed, so loud buffers may cancel each other before the
// limit applies. 8-bit output is unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes 255.
void write_output(void* out, const int32_t* acc, uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        int32_t l = std::clamp(acc[2 * i], -32768, 32767);
        int32_t r = std::clamp(acc[2 * i + 1], -32768, 32767);
        if (g_primary.Channels == 1) {
            int32_t m = (l + r) / 2;
            if (g_primary.BitsPerSample == 8)
                static_cast<uint8_t*>(out)[i] = static_cast<uint8_t>((m >> 8) + 128);
            else
                static_cast<int16_t*>(out)[i] = static_cast<int16_t>(m);
        } else if (g_primary.BitsPerSample == 8) {
            static_cast<uint8_t*>(out)[2 * i] = static_cast<uint8_t>((l >> 8) + 128);
            static_cast<uint8_t*>(out)[2 * i + 1] = static_cast<uint8_t>((r >> 8) + 128);
        } else {
            static_cast<int16_t*>(out)[2 * i] = static_cast<int16_t>(l);
            static_cast<int16_t*>(out)[2 * i + 1] = static_cast<int16_t>(r);
        }
    }
}

void sdl_callback(void*, Uint8* stream, int length) {
    // Reads g_primary without g_mutex; this relies on AudioSetPrimaryFormat closing the output
    // before it changes the format.
    uint32_t frames = static_cast<uint32_t>(length) / g_primary.BlockAlign;
    RenderAudioFrames(stream, frames);
}

void null_device_loop() {
    // 10 ms pieces on a fixed schedule, so the cursors move at the real rate.
    std::vector<uint8_t> scratch;
    // Each deadline is the previous one plus 10 ms, not the current time plus 10 ms, so a late
    // wake-up is caught up instead of adding to the delay. The rendered bytes are dropped; only
    // cursors and events matter.
    auto next = std::chrono::steady_clock::now();
    while (!g_nullStop.load()) {
        uint32_t frames = g_primary.SamplesPerSec / 100;
        scratch.resize(static_cast<size_t>(frames) * g_primary.BlockAlign);
        RenderAudioFrames(scratch.data(), frames);
        next += std::chrono::milliseconds(10);
        std::this_thread::sleep_until(next);
    }
}

bool dummy_driver_chosen() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    return driver && std::strcmp(driver, "dummy") == 0;
}

// Opens SDL's device for the current primary format; g_deviceMutex held.
bool open_sdl_device() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(g_primary.SamplesPerSec);
    want.format = g_primary.BitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(g_primary.Channels);
    want.samples = 1024;
    want.callback = sdl_callback;
    SDL_AudioSpec have{};
    // With no allowed changes SDL converts to the hardware's format itself, so the callback is
    // asked for exactly the primary format and its frame count holds.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        // SDL counts subsystem initialisations, so each successful one is paired with a quit, here
        // or in close_output.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // SDL opens devices paused; without this the callback is never called.
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

// Called with g_deviceMutex held. Does nothing when no output is running, so it can be repeated.
void close_output() {
    if (g_device != 0) {
        SDL_CloseAudioDevice(g_device);
        g_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    if (g_nullThread.joinable()) {
        g_nullStop = true;
        g_nullThread.join();
    }
}

// Also spares the exit a std::terminate, which destroying g_nullThread while still joinable would
// cause.
void close_at_exit() {
    AudioCloseDevice();
}

bool open_output() {
    if (!g_exitHookSet) {
        // A program that ends without closing the device stops the output before its
        // static objects go.
        std::atexit(close_at_exit);
        g_exitHookSet = true;
    }
    if (open_sdl_device())
        return true;
    // The null thread stands in only when the dummy driver was asked for; otherwise a missing
    // device is reported as a failure.
    if (!dummy_driver_chosen())
        return false;
    // An earlier close leaves the flag set; it must be cleared before the thread starts or the
    // loop would end at once.
    g_nullStop = false;
    g_nullThread = std::thread(null_device_loop);
    return true;
}

} // namespace

// Hundredths of a dB to an amplitude factor, 10^(dB/20): -2000 is -20 dB and gives 3277. The
// lowest volume is true silence, and sums of volume and pan below it land there too.
int32_t AudioGainQ15(int32_t hundredthsDb) {
    if (hundredthsDb <= kAudioVolumeMin)
        return 0;
    if (hundredthsDb >= 0)
        return 32768;
    return static_cast<int32_t>(std::lround(32768.0 * std::pow(10.0, hundredthsDb / 2000.0)));
}

int AudioOpenDevice() {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    if (g_open)
        return 1;
    g_open = open_output();
    return g_open ? 1 : 0;
}

void AudioCloseDevice() {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    close_output();
    g_open = false;
}

int AudioDeviceIsOpen() {
    std::lock_guard<std::mutex> guard(g_deviceMutex);
    return g_open ? 1 : 0;
}

AudioCaps AudioGetCaps() {
    return AudioCaps{kAudioFrequencyMax, 1};
}

int AudioSetPrimaryFormat(uint32_t rate, uint16_t channels, uint16_t bits) {
    if (rate < 8000 || rate > 192000 || (channels != 1 && channels != 2) ||
        (bits != 8 && bits != 16))
        return 0;
    std::lock_guard<std::mutex> device(g_deviceMutex);
    AudioFormat format{kAudioFormatPcm, channels, rate, static_cast<uint16_t>(channels * bits / 8),
                       bits};
    // An unchanged format leaves a running output undisturbed.
    if (format.SamplesPerSec == g_primary.SamplesPerSec && format.Channels == g_primary.Channels &&
        format.BitsPerSample == g_primary.BitsPerSample)
        return 1;
    // The output is stopped, the format swapped and the output opened again, in that order,
    // because the device was opened for the old frame size. If reopening fails, the new format
    // stays set and the device counts as closed.
    bool wasOpen = g_open;
    if (wasOpen)
        close_output();
    {
        std::lock_guard<std::mutex> guard(g_mutex);
        g_primary = format;
    }
    if (!wasOpen)
        return 1;
    g_open = open_output();
    return g_open ? 1 : 0;
}

AudioFormat AudioGetPrimaryFormat() {
    std::lock_guard<std::mutex> guard(g_mutex);
    return g_primary;
}

// The new buffer is filled before g_mutex is taken, so a large allocation does not hold up the
// mixer. BlockAlign must be exactly channels times sample bytes, since read_sample steps through
// Data by it.
int32_t AudioBufferCreate(const AudioFormat& format, uint32_t bytes) {
    bool integer = format.FormatTag == kAudioFormatPcm &&
                   (format.BitsPerSample == 8 || format.BitsPerSample == 16 ||
                    format.BitsPerSample == 24 || format.BitsPerSample == 32);
    bool floating = format.FormatTag == kAudioFormatFloat && format.BitsPerSample == 32;
    if ((!integer && !floating) || format.Channels < 1 || format.Channels > 8 ||
        format.BlockAlign != format.Channels * format.BitsPerSample / 8 ||
        format.SamplesPerSec < kAudioFrequencyMin || format.SamplesPerSec > kAudioFrequencyMax ||
        bytes == 0 || bytes % format.BlockAlign != 0 || bytes > (1u << 28))
        return -1;
    auto buffer = std::make_unique<AudioBuffer>();
    buffer->Format = format;
    buffer->Data.reset(new (std::nothrow) uint8_t[bytes]);
    if (!buffer->Data)
        return -1;
    // Unsigned 8-bit samples rest at 128; the other formats rest at zero.
    uint8_t silence = format.FormatTag == kAudioFormatPcm && format.BitsPerSample == 8 ? 128 : 0;
    std::memset(buffer->Data.get(), silence, bytes);
    buffer->Bytes = bytes;
    buffer->Frames = bytes / format.BlockAlign;
    buffer->Frequency = format.SamplesPerSec;
    std::lock_guard<std::mutex> guard(g_mutex);
    int32_t handle = g_nextBuffer++;
    if (g_nextBuffer <= 0)
        g_nextBuffer = 1;
    g_buffers[handle] = std::move(buffer);
    return handle;
}

void AudioBufferRelease(int32_t buffer) {
    // Declared before the guard and so destroyed after it: the sample memory is freed once the
    // mutex is released.
    std::unique_ptr<AudioBuffer> gone;
    std::lock_guard<std::mutex> guard(g_mutex);
    auto it = g_buffers.find(buffer);
    if (it != g_buffers.end()) {
        gone = std::move(it->second);
        g_buffers.erase(it);
    }
}

int AudioBufferLock(int32_t buffer, uint32_t offset, uint32_t bytes, void** piece1,
                    uint32_t* bytes1, void** piece2, uint32_t* bytes2) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || !piece1 || !bytes1 || offset >= b->Bytes || bytes > b->Bytes)
        return 0;
    // A ring of 1000 bytes locked at 900 for 300 gives 100 bytes at the end and 200 from the
    // start. The second piece is null when the range does not wrap.
    uint32_t first = std::min(bytes, b->Bytes - offset);
    *piece1 = b->Data.get() + offset;
    *bytes1 = first;
    if (piece2)
        *piece2 = first < bytes ? b->Data.get() : nullptr;
    if (bytes2)
        *bytes2 = bytes - first;
    return 1;
}

// The samples were already written in place; taking and releasing g_mutex makes them visible to
// the next render that locks it.
int AudioBufferUnlock(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    return find_buffer(buffer) ? 1 : 0;
}

int AudioBufferWrite(int32_t buffer, uint32_t offset, const void* data, uint32_t bytes) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || offset >= b->Bytes || bytes > b->Bytes)
        return 0;
    const uint32_t first = std::min(bytes, b->Bytes - offset);
    const auto* from = static_cast<const uint8_t*>(data);
    if (from) {
        std::memcpy(b->Data.get() + offset, from, first);
        std::memcpy(b->Data.get(), from + first, bytes - first);
    } else {
        std::memset(b->Data.get() + offset, 0, first);
        std::memset(b->Data.get(), 0, bytes - first);
    }
    return 1;
}

// Playing goes on from the current cursor. On a buffer already playing this changes only the loop
// mode.
int AudioBufferPlay(int32_t buffer, int loop) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b)
        return 0;
    b->Playing = true;
    b->Loop = loop != 0;
    return 1;
}

int AudioBufferStop(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b)
        return 0;
    // Stop events are set only on the change from playing to stopped, so a second stop sets
    // nothing. The cursor stays where it was, unlike at a natural end.
    if (b->Playing)
        for (const auto& [offset, event] : b->Notifications)
            if (offset == kAudioNotifyStop)
                SetEvent(event);
    b->Playing = false;
    return 1;
}

int AudioBufferIsPlaying(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    return b && b->Playing ? 1 : 0;
}

int AudioBufferGetPosition(int32_t buffer, uint32_t* play, uint32_t* write) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b)
        return 0;
    // The fraction is dropped, so the cursor lies on a frame boundary.
    uint32_t cursor = static_cast<uint32_t>(b->Position >> 16) * b->Format.BlockAlign;
    if (play)
        *play = cursor;
    // At 44100 Hz with 4-byte frames the lead is 441 * 4 = 1764 bytes, wrapped at the ring's end.
    // On a stopped buffer both cursors are equal.
    if (write) {
        // The mixer takes whole device periods; 10 ms ahead of the play cursor is safe.
        uint32_t ahead = b->Frequency / 100 * b->Format.BlockAlign;
        *write = b->Playing
                     ? static_cast<uint32_t>((cursor + static_cast<uint64_t>(ahead)) % b->Bytes)
                     : cursor;
    }
    return 1;
}

int AudioBufferSetPosition(int32_t buffer, uint32_t play) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || play >= b->Bytes)
        return 0;
    // Rounds down to a whole frame: byte 10 with 4-byte frames selects frame 2.
    b->Position = static_cast<uint64_t>(play / b->Format.BlockAlign) << 16;
    return 1;
}

int AudioBufferSetVolume(int32_t buffer, int32_t hundredthsDb) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || hundredthsDb < kAudioVolumeMin || hundredthsDb > kAudioVolumeMax)
        return 0;
    b->Volume = hundredthsDb;
    update_gains(*b);
    return 1;
}

int32_t AudioBufferGetVolume(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    // An unknown handle reads as the lowest volume.
    return b ? b->Volume : kAudioVolumeMin;
}

int AudioBufferSetPan(int32_t buffer, int32_t pan) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || pan < kAudioPanLeft || pan > kAudioPanRight)
        return 0;
    b->Pan = pan;
    update_gains(*b);
    return 1;
}

int32_t AudioBufferGetPan(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    return b ? b->Pan : 0;
}

int AudioBufferSetFrequency(int32_t buffer, uint32_t hz) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b)
        return 0;
    if (hz == 0)
        hz = b->Format.SamplesPerSec; // 0 asks for the buffer's own rate
    if (hz < kAudioFrequencyMin || hz > kAudioFrequencyMax)
        return 0;
    b->Frequency = hz;
    return 1;
}

uint32_t AudioBufferGetFrequency(int32_t buffer) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    return b ? b->Frequency : 0;
}

int AudioBufferSetNotifications(int32_t buffer, int count, const uint32_t* offsets,
                                const Handle* events) {
    std::lock_guard<std::mutex> guard(g_mutex);
    AudioBuffer* b = find_buffer(buffer);
    if (!b || b->Playing || count < 0 || (count > 0 && (!offsets || !events)))
        return 0;
    // Built aside and moved in at the end, so one bad offset refuses the call and leaves the old
    // list whole. A count of 0 clears the list.
    std::vector<std::pair<uint32_t, Handle>> list;
    for (int i = 0; i < count; ++i) {
        if (offsets[i] != kAudioNotifyStop && offsets[i] >= b->Bytes)
            return 0;
        list.emplace_back(offsets[i], events[i]);
    }
    b->Notifications = std::move(list);
    return 1;
}

void RenderAudioFrames(void* out, uint32_t frames) {
    std::vector<int32_t> acc(static_cast<size_t>(frames) * 2, 0);
    std::vector<Handle> fire;
    std::lock_guard<std::mutex> guard(g_mutex);
    for (auto& [handle, buffer] : g_buffers)
        if (buffer->Playing)
            mix_buffer(*buffer, acc.data(), frames, fire);
    // Stays under g_mutex because it reads the primary format. With nothing playing the sums are
    // zero and this writes silence.
    write_output(out, acc.data(), frames);
    // The events are set before the lock goes: a buffer stopped or given new notifications
    // after this render hears nothing more of it, so its owner can reset its events and take
    // the next one as the new play's. (The event lock is a leaf: nothing holding it comes here.)
    for (Handle event : fire)
        SetEvent(event);
}

} // namespace plat
