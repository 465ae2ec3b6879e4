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
    // "ffv1" (lossless, in Matroska), "mpeg4" (lossy, in AVI) or "mpeg1video" (lossy, in an
    // MPEG program stream, which stamps each packet with its own time; "yuv420p" only).
    std::string Codec = "ffv1";
    // The encoder's pixel format by FFmpeg name ("bgr0", "yuv444p", "yuv420p", ...).
    std::string PixelFormat = "bgr0";
    FilmPixel Pixel;
    // A sine tone of this frequency, 16-bit stereo 44100 Hz, for the film's length; 0 for none.
    int ToneHz = 0;
};

// A 16 x 16 film at 25 frames a second whose frame i is red 20 * i, green 200, blue 10.
FilmPlan CounterFilm(int frames);

// A 64 x 48 film of noise at 25 frames a second in an MPEG-1 program stream: every frame is big
// enough to start a packet of its own, so each carries its own time stamp.
FilmPlan ProgramStreamFilm(int frames);

// Writes the film; true on success.
bool WriteFilm(const std::string& path, const FilmPlan& plan);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Flips one bit (0 lowest, 32 highest) of the time stamp that the packet'th stamped video packet
// of an MPEG-1 program stream (a "mpeg1video" film) carries: the damage a flipped bit on a disk
// or in a download does. False when the film has no such packet.
bool FlipStampBit(std::vector<uint8_t>& film, int packet, int bit);

} // namespace testsupport
