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
    // "ffv1" (lossless, in Matroska) or "mpeg4" (lossy, in AVI).
    std::string Codec = "ffv1";
    // The encoder's pixel format by FFmpeg name ("bgr0", "yuv444p", "yuv420p", ...).
    std::string PixelFormat = "bgr0";
    FilmPixel Pixel;
    // A sine tone of this frequency, 16-bit stereo 44100 Hz, for the film's length; 0 for none.
    int ToneHz = 0;
};

// A 16 x 16 film at 25 frames a second whose frame i is red 20 * i, green 200, blue 10.
FilmPlan CounterFilm(int frames);

// Writes the film; true on success.
bool WriteFilm(const std::string& path, const FilmPlan& plan);
std::vector<uint8_t> ReadBytes(const std::string& path);

} // namespace testsupport
