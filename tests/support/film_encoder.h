#pragma once
// Tiny films written at test time with libavcodec: frames from a colour function, in a chosen
// codec and pixel format, with an optional sound track.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// Colour of pixel (x, y) of frame index, as 0xRRGGBB.
using FilmPixel = std::function<uint32_t(int index, int x, int y)>;

struct FilmPlan {
    int Width = 32;
    int Height = 32;
    int Frames = 10;
    int FramesPerSecond = 25;
    // "ffv1" (lossless, in Matroska), "mpeg4" (lossy, in AVI), "mpeg1video" (lossy, in an
    // MPEG program stream, which stamps each packet with its own time; "yuv420p" only) or
    // "libx264" (H.264, with reordered frames; "yuv420p", in the Container given).
    std::string Codec = "ffv1";
    // The container by FFmpeg muxer name ("matroska", "mp4", "nut", "avi", "mpeg"); empty: the
    // codec's own, as above.
    std::string Container;
    // The encoder's pixel format by FFmpeg name ("bgr0", "yuv444p", "yuv420p", ...).
    std::string PixelFormat = "bgr0";
    // Pictures coded out of their order between two others (B-frames) where the codec has them;
    // 0: as many as the codec makes by default (none for "mpeg1video").
    int BFrames = 0;
    FilmPixel Pixel;
    // What each frame lasts in ms, one entry a frame (Frames is then their count): the frames
    // are stamped by these lengths, in the largest unit they and one frame of FramesPerSecond
    // are whole numbers of, while every frame states that unit (or one frame, where the
    // container keeps a length of its own) as its length, as a film cut from stills at a
    // nominal rate does. Empty: every frame lasts one frame of FramesPerSecond.
    std::vector<int> FrameMs;
    // A sine tone of this frequency, 16-bit stereo 44100 Hz (AAC in MP4, PCM elsewhere); 0 for
    // none. It lasts ToneMs, or the film's length when that is 0.
    int ToneHz = 0;
    int ToneMs = 0;
};

// Length of the film in ms by its plan.
int FilmLengthMs(const FilmPlan& plan);
// Where the film's pictures end by its plan: when its last frame has lasted what it states (one
// frame of FramesPerSecond where FrameMs stamps them), whatever its sound.
int PicturesLengthMs(const FilmPlan& plan);

// A 16 x 16 film at 25 frames a second whose frame i is red 20 * i, green 200, blue 10.
FilmPlan CounterFilm(int frames);

// A 64 x 48 film of noise at 25 frames a second in an MPEG-1 program stream: every frame is big
// enough to start a packet of its own, so each carries its own time stamp.
FilmPlan ProgramStreamFilm(int frames);

// A 64 x 48 film cut from stills at a nominal 25 frames a second, stamped by what each still
// lasts: red for 1 s, green held for 3 s, blue for 1 s, with 5 s of tone; H.264 (reordered
// frames) in the container given. Every frame states 40 ms as its length.
FilmPlan HeldFramesFilm(const std::string& container);

// A 32 x 24 H.264 film of 40 frames alternating 40 and 300 ms (6.8 s), nominally 25 a second,
// with a tone of the same length; frame i is red 6 * i, blue 64.
FilmPlan VariableRateFilm(const std::string& container);

// Writes the film; true on success.
bool WriteFilm(const std::string& path, const FilmPlan& plan);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Flips one bit (0 lowest, 32 highest) of the time stamp that the packet'th stamped video packet
// of an MPEG-1 program stream (a "mpeg1video" film) carries: the damage a flipped bit on a disk
// or in a download does. False when the film has no such packet.
bool FlipStampBit(std::vector<uint8_t>& film, int packet, int bit);

// Moves the time stamp of the packet'th block of the first track (the video, which WriteFilm
// writes first) of a Matroska film by ms, leaving every stated length as it was: a damaged
// stamp in a file that states its length. False when the film has no such block or the stamp
// would leave the 16 bits a block keeps of it.
bool ShiftMatroskaStamp(std::vector<uint8_t>& film, int packet, int ms);

} // namespace testsupport
