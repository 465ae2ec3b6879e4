// The platform mixer: gains and pan law, the mix of two buffers, resampling, cursors and
// position notifications, rendered without a device (and beside a device thread of the test).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/sync.h"

namespace {

plat::AudioFormat Mono16(uint32_t rate) {
    return {plat::kAudioFormatPcm, 1, rate, 2, 16};
}

int32_t MakeBuffer(const plat::AudioFormat& format, const std::vector<uint8_t>& bytes) {
    int32_t b = plat::AudioBufferCreate(format, static_cast<uint32_t>(bytes.size()));
    void *p1, *p2;
    uint32_t n1, n2;
    EXPECT_EQ(plat::AudioBufferLock(b, 0, static_cast<uint32_t>(bytes.size()), &p1, &n1, &p2, &n2),
              1);
    std::memcpy(p1, bytes.data(), n1);
    plat::AudioBufferUnlock(b);
    return b;
}

std::vector<uint8_t> Mono16Samples(const std::vector<int16_t>& samples) {
    std::vector<uint8_t> bytes(samples.size() * 2);
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

std::vector<int16_t> Render(uint32_t frames) {
    std::vector<int16_t> out(frames * 2);
    plat::RenderAudioFrames(out.data(), frames);
    return out;
}

TEST(AudioMixer, GainOfAttenuation) {
    struct Case {
        int32_t Db;
        int32_t Gain;
    };
    const Case cases[] = {{0, 32768}, {-600, 16423}, {-2000, 3277}, {-9999, 0}, {-10000, 0}};
    for (Case c : cases)
        EXPECT_NEAR(plat::AudioGainQ15(c.Db), c.Gain, c.Db == -9999 ? 1 : 0) << c.Db;
}

TEST(AudioMixer, TwoBuffersWithVolumeAndPanMixExactly) {
    ASSERT_EQ(plat::AudioSetPrimaryFormat(44100, 2, 16), 1);
    std::vector<int16_t> a, b;
    for (int i = 0; i < 64; ++i) {
        a.push_back(static_cast<int16_t>(i * 300 - 9000));
        b.push_back(static_cast<int16_t>((i % 7) * 4000 - 12000));
    }
    int32_t first = MakeBuffer(Mono16(44100), Mono16Samples(a));
    int32_t second = MakeBuffer(Mono16(44100), Mono16Samples(b));
    ASSERT_EQ(plat::AudioBufferSetVolume(first, -600), 1);
    ASSERT_EQ(plat::AudioBufferSetPan(second, -10000), 1); // right side silent
    plat::AudioBufferPlay(first, 0);
    plat::AudioBufferPlay(second, 1);
    std::vector<int16_t> out = Render(80);
    for (int i = 0; i < 80; ++i) {
        int32_t fromA = i < 64 ? (a[i] * 16423) >> 15 : 0;
        int32_t fromB = b[i % 64];
        EXPECT_EQ(out[2 * i], std::clamp(fromA + fromB, -32768, 32767)) << i;
        EXPECT_EQ(out[2 * i + 1], fromA) << i;
    }
    EXPECT_EQ(plat::AudioBufferIsPlaying(first), 0); // played once, then stopped at its end
    EXPECT_EQ(plat::AudioBufferIsPlaying(second), 1);
    plat::AudioBufferRelease(first);
    plat::AudioBufferRelease(second);
}

TEST(AudioMixer, ResampledEightBitStereoGolden) {
    ASSERT_EQ(plat::AudioSetPrimaryFormat(44100, 2, 16), 1);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 200; ++i) {
        bytes.push_back(static_cast<uint8_t>(128 + 100 * std::sin(i * 0.2)));
        bytes.push_back(static_cast<uint8_t>(i & 0xFF));
    }
    int32_t buffer = MakeBuffer({plat::kAudioFormatPcm, 2, 11025, 2, 8}, bytes);
    plat::AudioBufferSetFrequency(buffer, 22050); // 2 input frames every 4 output frames
    plat::AudioBufferPlay(buffer, 1);
    std::vector<int16_t> out = Render(6);
    // Linear steps between neighbouring frames: frame 0, half way, frame 1, half way, frame 2.
    auto at = [&](int frame, int side) {
        return (static_cast<int>(bytes[2 * frame + side]) - 128) * 256;
    };
    EXPECT_EQ(out[0], at(0, 0));
    EXPECT_EQ(out[1], at(0, 1));
    EXPECT_EQ(out[2], at(0, 0) + ((at(1, 0) - at(0, 0)) * 32768 >> 16));
    EXPECT_EQ(out[4], at(1, 0));
    EXPECT_EQ(out[9], at(2, 1));
    std::vector<int16_t> more = Render(2000);
    uint64_t hash = 1469598103934665603ull;
    for (int16_t s : more)
        hash = (hash ^ static_cast<uint16_t>(s)) * 1099511628211ull;
    EXPECT_EQ(hash, 0x49a59c8d65e2cb03ull) << std::hex << hash;
    plat::AudioBufferRelease(buffer);
}

TEST(AudioMixer, NotificationsFireWhenThePlayCursorPassesTheirOffsets) {
    ASSERT_EQ(plat::AudioSetPrimaryFormat(44100, 2, 16), 1);
    int32_t buffer = MakeBuffer(Mono16(44100), std::vector<uint8_t>(400 * 2, 0));
    plat::Handle events[3] = {plat::CreateEvent(0), plat::CreateEvent(0), plat::CreateEvent(0)};
    const uint32_t offsets[3] = {0, 200 * 2, plat::kAudioNotifyStop};
    ASSERT_EQ(plat::AudioBufferSetNotifications(buffer, 3, offsets, events), 1);
    plat::AudioBufferPlay(buffer, 1);
    Render(1);
    EXPECT_EQ(plat::IsSignalled(events[0]), 1); // the start of the ring
    EXPECT_EQ(plat::IsSignalled(events[1]), 0);
    plat::ResetEvent(events[0]);
    Render(198);
    uint32_t play = 0, write = 0;
    plat::AudioBufferGetPosition(buffer, &play, &write);
    EXPECT_EQ(play, 199u * 2);
    EXPECT_EQ(plat::IsSignalled(events[1]), 0);
    Render(1); // the cursor reaches the half: the frame there is not played yet
    EXPECT_EQ(plat::IsSignalled(events[1]), 0);
    Render(1);
    EXPECT_EQ(plat::IsSignalled(events[1]), 1);
    EXPECT_EQ(plat::IsSignalled(events[0]), 0);
    Render(200); // wraps: the start fires again
    EXPECT_EQ(plat::IsSignalled(events[0]), 1);
    EXPECT_EQ(plat::IsSignalled(events[2]), 0);
    plat::AudioBufferStop(buffer);
    EXPECT_EQ(plat::IsSignalled(events[2]), 1);
    EXPECT_EQ(plat::AudioBufferSetNotifications(buffer, 1, offsets + 1, events), 1);
    plat::AudioBufferRelease(buffer);
    for (plat::Handle e : events)
        plat::CloseHandle(e);
}

// Once a stop has returned, no notification of the play it ended comes: a render under way on
// the device's thread when the buffer stops has set its events before the stop returns. The
// stream thread resets its events after a stop and then takes the next one as the new play's;
// one of the old play coming in late put it a half ahead and ended a looped sound early.
TEST(AudioMixer, NoNotificationOfAPlayComesAfterItsStopReturned) {
    ASSERT_EQ(plat::AudioSetPrimaryFormat(44100, 2, 16), 1);
    // A ring as long as a render: every render passes the notification's offset.
    int32_t buffer = MakeBuffer(Mono16(44100), std::vector<uint8_t>(64 * 2, 1));
    plat::Handle event = plat::CreateEvent(0);
    const uint32_t offset = 0;
    std::atomic<bool> done{false};
    std::atomic<uint64_t> renders{0};
    std::thread device([&] {
        while (!done.load()) {
            Render(64);
            renders.fetch_add(1);
        }
    });
    // Up to 20000 rounds (the fault showed within about 3000), fewer on a machine too busy to run
    // them in two seconds: the bound is on the work, not a measure of it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int late = 0, rounds = 0;
    bool set_up = true;
    for (; rounds < 20000 && late == 0 && set_up && std::chrono::steady_clock::now() < until;
         ++rounds) {
        set_up = plat::AudioBufferSetNotifications(buffer, 1, &offset, &event) == 1 &&
                 plat::AudioBufferPlay(buffer, 1) == 1;
        while (set_up && plat::IsSignalled(event) != 1)
            std::this_thread::yield();
        plat::AudioBufferStop(buffer);
        plat::ResetEvent(event);
        // Two whole renders later, any render that was under way at the stop has ended.
        const uint64_t seen = renders.load();
        while (renders.load() < seen + 2)
            std::this_thread::yield();
        if (plat::IsSignalled(event) == 1)
            ++late;
    }
    done = true;
    device.join();
    EXPECT_TRUE(set_up) << "round " << rounds;
    EXPECT_EQ(late, 0) << "a notification came after its stop, in round " << rounds;
    plat::AudioBufferRelease(buffer);
    plat::CloseHandle(event);
}

TEST(AudioMixer, RefusedBuffersAndSettings) {
    EXPECT_EQ(plat::AudioBufferCreate({plat::kAudioFormatPcm, 2, 44100, 3, 16}, 300), -1);
    EXPECT_EQ(plat::AudioBufferCreate({plat::kAudioFormatPcm, 0, 44100, 0, 16}, 300), -1);
    EXPECT_EQ(plat::AudioBufferCreate({plat::kAudioFormatPcm, 1, 0, 2, 16}, 300), -1);
    EXPECT_EQ(plat::AudioBufferCreate(Mono16(44100), 301), -1);
    EXPECT_EQ(plat::AudioBufferCreate({7, 1, 44100, 2, 16}, 300), -1);
    int32_t buffer = plat::AudioBufferCreate(Mono16(22050), 300);
    ASSERT_NE(buffer, -1);
    EXPECT_EQ(plat::AudioBufferSetVolume(buffer, 1), 0);
    EXPECT_EQ(plat::AudioBufferSetPan(buffer, 10001), 0);
    EXPECT_EQ(plat::AudioBufferSetFrequency(buffer, 0), 1);
    EXPECT_EQ(plat::AudioBufferGetFrequency(buffer), 22050u);
    plat::AudioBufferRelease(buffer);
    EXPECT_EQ(plat::AudioBufferPlay(buffer, 1), 0);
}

} // namespace
