#pragma once
// Film playback: a player decodes one film on a thread of its own, paces the frames by their
// timestamps and keeps only the newest one, converted to the layout its user asked for, under
// the player's frame lock. A frame is shown for as long as the stamps say where they fit the
// film: forward, within the length its file states and, while its sound goes on, near that
// sound; a step that goes back, past the film's end or far ahead of its sound is damage, and the
// next frame then follows after the length of the one before (the frames after it keep their
// places). A file that states no length believes only steps of a few frames. Whatever pixel
// format the film's decoder delivers is converted; only a file that cannot be decoded at all
// fails to open. A film's sound can be streamed into a mixer buffer (platform/audio.h).
//
// The clock the pacing reads can be replaced, so that a caller (or a test) decides when the
// next frame is due. Every wait inside a player is bounded and wakes on its close.
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"

namespace plat {

// Frame layouts. Rows are top-down and Pitch bytes apart (a multiple of 4).
inline constexpr int kVideoBgr24 = 0; // B, G, R per pixel
inline constexpr int kVideoBgra = 1;  // B, G, R, 255 per pixel

// Milliseconds, as plat::TimeMs (which it defaults to).
using VideoClock = uint32_t (*)();

struct VideoOptions {
    int Layout = kVideoBgr24;
    int WithSound = 0;          // 1: stream the first sound track into a mixer buffer
    VideoClock Clock = nullptr; // null: plat::TimeMs
    // Frame size to scale every picture to; 0 keeps the film's own size.
    int OutWidth = 0;
    int OutHeight = 0;
};

struct VideoPlayer;

// Opens a film from a file, or from bytes the caller hands over (copied: the caller may free
// them at once). The decode thread starts paused at the first frame, which it decodes and holds
// at once. Null when the film holds no video track that can be decoded.
VideoPlayer* VideoOpenFile(const char* path, const VideoOptions& options);
VideoPlayer* VideoOpenMemory(const void* bytes, size_t size, const VideoOptions& options);
// Ends the decode thread, waits for it and frees the player. Nothing for null.
void VideoClose(VideoPlayer* player);

// Size of the frames held (the film's own unless the options asked for another).
int VideoWidth(const VideoPlayer* player);
int VideoHeight(const VideoPlayer* player);
// Length of the film in ms: what its file states, and where the file states none, at least
// what its pictures last (0 when neither says).
int64_t VideoDurationMs(const VideoPlayer* player);

// Lets the frames run on from where they stand (the held frame lasts what it had left when
// they stopped); after the end, nothing. 1.
int VideoPlay(VideoPlayer* player);
// Holds the frames where they stand, and the film's time with them. 1.
int VideoPause(VideoPlayer* player);
// 1 while frames run.
int VideoIsPlaying(const VideoPlayer* player);
// Holds the frame whose time holds ms (clamped to 0): the last one stamped at or before it, or
// the film's first where that comes later. The film's time stands at ms: a playing film runs on
// from there, the held frame lasting what it has left after ms, and an ended one starts again.
// Where the film ends before ms, its last frame is held. Returns once the frame is held, or after
// timeoutMs. 1 when the frame is held.
int VideoSeek(VideoPlayer* player, int64_t ms, uint32_t timeoutMs);
// Timestamp in ms of the frame held now, from the film's start; 0 before the first frame.
int64_t VideoPositionMs(const VideoPlayer* player);
// The film's time in ms: where the clock that paces its frames stands, whatever frame is held
// (within a still, between the frames of a slide show). It runs while the film plays, stands
// while it is paused, stands at a seek's target after it (or at the held frame's stamp where
// that comes later: a seek before the film's first frame), and once the film has ended stands
// at its end: its length, or where its frames (or its played sound) ended if that is later.
int64_t VideoTimeMs(const VideoPlayer* player);
// 1 once the last frame has been held for as long as it lasts (or, where the player plays the
// film's sound and that runs on past it within the film's length, until the sound has ended) and
// nothing follows; at once after a seek to where that is over.
int VideoEnded(const VideoPlayer* player);
// Set whenever a frame is held and on the end of the film (manual reset, never reset by the
// player): for waits together with the caller's own events.
Handle VideoFrameEvent(const VideoPlayer* player);

// The held frame. Serial counts the frames held since open (1 for the first).
struct VideoFrame {
    const uint8_t* Pixels;
    int Pitch;
    int Width;
    int Height;
    int64_t PositionMs;
    uint64_t Serial;
};
// Takes the frame lock and describes the held frame (Serial 0 and no pixels when none is held
// yet). The lock is held until VideoUnlockFrame; the decode thread never waits for it long.
void VideoLockFrame(VideoPlayer* player, VideoFrame* frame);
void VideoUnlockFrame(VideoPlayer* player);

} // namespace plat
